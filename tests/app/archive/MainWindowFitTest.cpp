// The main window with every archive section on the fixture archive (and a note whose title,
// project and folder are long), at its default, minimum and a large size, in both appearances,
// with the tests' font and with every font a quarter larger: no label's text is cut where its
// part does not ask for an ellipsis. Screenshots of each under <build>/screenshots/fit.
#include "widgets/mainwindow/MainWindow.hpp"

#include "app/archive/ArchiveFixture.hpp"
#include "core/archive/ArtifactSource.hpp"
#include "core/archive/DeliverableOpener.hpp"
#include "core/archive/NoteArchive.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/notes/ClaudeResume.hpp"
#include "core/notes/LaunchFailures.hpp"
#include "core/notes/NotesViewModel.hpp"
#include "core/ports/TerminalPort.hpp"
#include "core/usage/UsageModel.hpp"
#include "store/UsageStats.hpp"
#include "support/Patience.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/archive/ActivityView.hpp"
#include "widgets/archive/ArtifactsView.hpp"
#include "widgets/mainwindow/HomeView.hpp"
#include "widgets/notes/NotesView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"
#include "widgets/style/ToviStyle.hpp"
#include "widgets/usage/UsageView.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>

namespace tovi::app {
namespace {

using archivetest::fixtureNow;
using archivetest::makeRun;

// A terminal port whose openTerminal succeeds without doing anything, so ClaudeResume can be built
// in the test without launching a terminal.
class NullTerminal final : public TerminalPort {
public:
    tl::expected<void, QString> openTerminal(const QStringList&, const QString&) override { return {}; }
};

// Id of the extra note whose title, project and folder are long; open() asks the notes section to
// show this note, so its detail is what the fit check measures.
constexpr const char* kLongNote = "n-long";

// Everything the sections read, on the fixture archive plus one note with long texts.
struct Shell {
    // Members are built in declaration order, so the stores exist before the source, archive and
    // events that take them. They are destroyed in reverse order.
    archivetest::ArchiveStores stores;
    StoreArtifactSource source{stores.artifacts, stores.notes};
    NoteStoreArchive archive{stores.notes};
    AppEvents events{stores.notifications};
    testing::FakeClock clock{fixtureNow()};
    testing::FakeDesktopPort desktop;
    testing::FakeStatusSource home;
    AppNavigation nav;
    QThreadPool pool;
    NullTerminal terminal;
    testing::FakeAlertPort alerts;
    // Takes alerts, which is declared just above; moving alerts below this line would hand
    // LaunchFailures an object not yet built.
    LaunchFailures failures{alerts, {}};
    std::unique_ptr<DeliverableOpener> opener;
    std::unique_ptr<ClaudeResume> resume;
    std::unique_ptr<NotesLibrary> notes;
    std::unique_ptr<ArtifactsLibrary> artifacts;
    std::unique_ptr<MainWindow> window;
    // Each view factory in sources() sets this to the widget it has just built. It is a QPointer,
    // so it reads null once the window has deleted that widget instead of dangling.
    QPointer<QWidget> section;

    Shell()
    {
        // The fixture archive is written first. The long note is then added with one run started
        // two minutes before fixtureNow(), so it sorts as the latest recording.
        archivetest::writeFixtureArchive(stores);
        NoteRun run = makeRun("r-long", fixtureNow().addSecs(-120));
        run.project = "payments-reconciliation-service";
        run.cwd = "/home/dev/Code/clients/northwind/payments-reconciliation-service";
        run.tools = {"Read", "Read", "Bash", "Edit", "Grep", "Write", "Glob"};
        stores.record(kLongNote,
                      "Reconcile the November payouts against the bank statements and write up every mismatch "
                      "with its invoice number",
                      run);
        // The libraries are built in the body, after the archive is complete, so their first
        // background refresh reads the fixture together with the long note.
        opener = std::make_unique<DeliverableOpener>(stores.artifacts, desktop, pool);
        resume = std::make_unique<ClaudeResume>(terminal, failures, stores.dir / "projects");
        notes = std::make_unique<NotesLibrary>(archive, events, clock, pool);
        artifacts = std::make_unique<ArtifactsLibrary>(source, events, desktop, pool);
        // Both libraries must finish their first refresh before the window exists, so every
        // section opens on loaded data. EXPECT rather than ASSERT reports a timeout but lets
        // construction finish.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notes->isRefreshingForTesting() && !artifacts->isRefreshingForTesting(); },
                                    tovi::testing::kPatienceMs));
        // Built last, because the factories in sources() dereference notes, artifacts, opener and
        // resume.
        window = std::make_unique<MainWindow>(sources());
    }
    ~Shell()
    {
        // The window and its sections go first. waitForDone then lets any task still on the pool
        // finish before artifacts, notes, resume and opener are destroyed, since those are
        // declared after the pool and so are destroyed before it.
        window.reset();
        pool.waitForDone();
    }

    MainWindow::Sources sources()
    {
        // The paired-status and paired-phones fetches below call their completion at once, so no
        // section waits on them.
        MainWindow::Sources s{nav, clock, QStringLiteral("1.4.0"), home};
        s.fetchPairedStatus = [](std::function<void()> done) { done(); };
        s.fetchPairedPhones = [](std::function<void()> done) { done(); };
        s.noteCount = [this] { return notes->notes().size(); };
        s.availableVersion = [] { return std::optional<QString>(QStringLiteral("1.5.0")); };
        // MainSection::phones has no entry in this map. Every factory that is given stores its
        // widget in section, so open() and the test can reach the section on show.
        s.views[MainSection::home] = [this]() -> QWidget* {
            return section = new HomeView(*notes, home, nav, clock, desktop);
        };
        s.views[MainSection::notes] = [this]() -> QWidget* {
            return section = new NotesView({*notes, nav, desktop, *opener, *resume, clock,
                                            [] { return QStringLiteral("/usr/bin/claude"); }, QStringLiteral("/home/dev")});
        };
        s.views[MainSection::deliverables] = [this]() -> QWidget* { return section = new ArtifactsView(*artifacts, nav); };
        s.views[MainSection::activity] = [this]() -> QWidget* {
            return section = new ActivityView(*notes, nav, clock, desktop);
        };
        s.views[MainSection::usage] = [this]() -> QWidget* {
            // Each time the usage factory runs it makes a new UsageSource. That source computes
            // the figures from the note store with the fake clock and the shell's pool.
            UsageSource usage{[this](UsageStats::Window w, SystemTime now) {
                                  return UsageStats::compute(w, stores.notes, now);
                              },
                              clock, pool};
            return section = new UsageView(*notes, usage);
        };
        return s;
    }

    // Opens `which` and waits for what it loads in the background (the note's detail, the figures).
    void open(MainSection which)
    {
        // The pending note id must be set before the section changes, so the notes view opens on
        // the long note rather than on the first one in its list.
        if (which == MainSection::notes)
            nav.setPendingNoteId(QString::fromLatin1(kLongNote));
        nav.setSection(which);
        // qobject_cast yields null for any other view type, or for an empty QPointer, so only the
        // wait that matches the opened view runs. A failed ASSERT returns from open() only, but
        // the test is still marked failed.
        if (auto* view = qobject_cast<NotesView*>(section.data())) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().detail().has_value(); }, tovi::testing::kPatienceMs));
        }
        if (auto* view = qobject_cast<UsageView*>(section.data())) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().stats() && !view->model().loading(); },
                                        tovi::testing::kPatienceMs));
        }
    }
};

// The parameter is the font scale, 1.0 or 1.25, as set in the instantiation at the end of the
// file.
class MainWindowFit : public ::testing::TestWithParam<double> {
protected:
    static void SetUpTestSuite()
    {
        // Pins the font families the fit check measures with, so text widths come from these fonts
        // and not from whatever the machine defaults to.
        Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
        // QApplication takes ownership of the style object.
        QApplication::setStyle(new ToviStyle);
    }
    // Each test ends in the light appearance, so the next test starts from the same palette.
    void TearDown() override { switchAppearance("light"); }

    // As the application's theme controller does on a light/dark change: the appearance and the
    // application palette (widgets that keep a colour in their own palette follow the palette).
    static void switchAppearance(const QString& name)
    {
        ThemeScope::setProcessAppearance(name);
        QApplication::setPalette(Theme::palette(colorSchemeForAppearance(name)));
    }
};

TEST_P(MainWindowFit, NothingIsCutAtTheWindowsSizes)
{
    const double scale = GetParam();
    // Held for the whole test body, so every size, section and appearance is measured at this
    // scale.
    testing::ScaledFonts fonts(scale);
    struct Size {
        const char* name;
        QSize size;
    };
    const Size kSizes[] = {{"default", {1080, 700}}, {"minimum", {900, 580}}, {"large", {1600, 1000}}};
    const MainSection kSections[] = {MainSection::home,     MainSection::notes, MainSection::deliverables,
                                     MainSection::activity, MainSection::usage, MainSection::phones};
    // A single shell serves all three sizes, so the libraries load the archive once.
    Shell shell;
    for (const Size& size : kSizes) {
        shell.window->resize(size.size);
        shell.window->show();
        // Fails if the window refused the requested size, for example by clamping it to a larger
        // minimum, since the fit would then be measured at another size.
        ASSERT_EQ(shell.window->size(), size.size);
        for (MainSection section : kSections) {
            shell.open(section);
            for (const char* appearance : {"light", "dark"}) {
                SCOPED_TRACE(
                    QStringLiteral("%1 %2 %3 x%4").arg(size.name, rawValue(section), appearance).arg(scale).toStdString());
                switchAppearance(QString::fromLatin1(appearance));
                // clippedText lists a description for each label whose text is cut without asking
                // for an ellipsis; an empty list means nothing is cut.
                EXPECT_EQ(testing::clippedText(*shell.window), QStringList());
                if (section == MainSection::notes) {
                    QWidget* list = shell.section->findChild<QWidget*>(QStringLiteral("listPane"));
                    QWidget* column = shell.section->findChild<QWidget*>(QStringLiteral("detailColumn"));
                    ASSERT_TRUE(list && column);
                    // In the notes section the list pane must be exactly 300 wide and the detail
                    // column at most 688 wide. The column must also be no wider than the detail
                    // scroll area's viewport.
                    EXPECT_EQ(list->width(), 300);
                    EXPECT_LE(column->width(), 688);
                    auto* detail = shell.section->findChild<QScrollArea*>(QStringLiteral("detail"));
                    ASSERT_TRUE(detail);
                    EXPECT_LE(column->width(), detail->viewport()->width()); // nothing runs off to the right
                }
                // The file name joins size, section and appearance, for example
                // "main-minimum-<section>-dark", with "-large-fonts" added when the scale is not
                // 1.0.
                testing::saveScreenshot(shell.window->grab().toImage(), QStringLiteral("fit"),
                                        QStringLiteral("main-%1-%2-%3%4")
                                            .arg(size.name, rawValue(section), appearance,
                                                 scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
            }
        }
        // Home on the local network only: no tunnel installed, no rendezvous service.
        shell.home.set([](testing::FakeStatusSource& s) {
            // A home status with no tunnel, no rendezvous service, no pairing and no phones.
            s.tunnel = TunnelState::notInstalled();
            s.rendezvous = false;
            s.paired = std::nullopt;
            s.phones = {};
        });
        // Home is opened again after the status change, and then checked in both appearances.
        shell.open(MainSection::home);
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(
                QStringLiteral("%1 home, local network only, %2 x%3").arg(size.name, appearance).arg(scale).toStdString());
            switchAppearance(QString::fromLatin1(appearance));
            EXPECT_EQ(testing::clippedText(*shell.window), QStringList());
            testing::saveScreenshot(shell.window->grab().toImage(), QStringLiteral("fit"),
                                    QStringLiteral("main-%1-home-local-%2%3")
                                        .arg(size.name, appearance,
                                             scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
        }
        // Copies each field back from a freshly built fake, so the next size starts from the same
        // home status as the first.
        shell.home.set([](testing::FakeStatusSource& s) {
            const testing::FakeStatusSource defaults;
            s.tunnel = defaults.tunnel;
            s.rendezvous = defaults.rendezvous;
            s.paired = defaults.paired;
            s.phones = defaults.phones;
        });
        // Hidden before the next size is applied; the next pass shows the window again after
        // resizing it.
        shell.window->hide();
    }
}

// The check itself: a label that cuts its text with "…" (here Home's phone line with a name far
// longer than the status card) is reported at the window's default and minimum sizes, in both
// appearances, and the cut label offers its whole text as a tooltip.
TEST_F(MainWindowFit, ACutLabelIsReported)
{
    // A phone name far longer than the status card is wide, so its status line has to cut the text
    // with an ellipsis.
    const QString name = QStringLiteral("The phone of the whole reconciliation team, second floor");
    Shell shell;
    shell.home.set([&](testing::FakeStatusSource& s) { s.phones = {name}; });
    const QSize kSizes[] = {{1080, 700}, {900, 580}};
    for (QSize size : kSizes) {
        shell.window->resize(size);
        shell.window->show();
        shell.open(MainSection::home);
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(appearance).toStdString());
            switchAppearance(QString::fromLatin1(appearance));
            const QStringList faults = testing::clippedText(*shell.window);
            // Exactly one cut label is expected. On failure, the message prints every description
            // found.
            ASSERT_EQ(faults.size(), 1) << faults.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(faults[0].contains(QStringLiteral("statusLine"))) << faults[0].toStdString();
            // The description names the label's object and begins with its text in quotes.
            EXPECT_TRUE(faults[0].startsWith(QStringLiteral("\"The phone of the whole"))) << faults[0].toStdString();
            const QList<ThemedLabel*> lines = shell.section->findChildren<ThemedLabel*>(QStringLiteral("statusLine"));
            // text() still returns the whole name while the label shows it cut, so the label is
            // found by its full text.
            const auto cut = std::find_if(lines.begin(), lines.end(), [&](ThemedLabel* l) { return l->text() == name; });
            ASSERT_NE(cut, lines.end());
            EXPECT_TRUE((*cut)->isCut());
            EXPECT_EQ((*cut)->toolTip(), name);
        }
        shell.window->hide();
    }
}

// The whole suite runs once at each font scale.
INSTANTIATE_TEST_SUITE_P(Fonts, MainWindowFit, ::testing::Values(1.0, 1.25),
                         [](const ::testing::TestParamInfo<double>& info) {
                             // Each instantiation's test names end in DefaultFont or
                             // QuarterLargerFonts, according to the scale.
                             return info.param == 1.0 ? std::string("DefaultFont") : std::string("QuarterLargerFonts");
                         });

} // namespace
} // namespace tovi::app
