// The update window: each phase's texts, buttons and the action each calls, the download's bar
// and byte label, the release-notes page (nothing outside it is ever loaded, only web links open,
// and only in the desktop's browser), and the window itself (size, level, closing, centring).
#include "core/updates/ReleaseNotesPage.hpp"
#include "core/updates/UpdateWindowLayout.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeHttpServer.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/style/HoverControl.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"
#include "widgets/updates/ReleaseNotesWeb.hpp"
#include "widgets/updates/UpdateWindowController.hpp"
#include "widgets/updates/UpdateWindowView.hpp"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <map>

namespace tovi::app {
namespace {

using testing::FakeDesktopPort;
using A = UpdateAction;
using B = UpdateButtonKind;

// One row of the phase table: the phase, the title and text expected for it, and its buttons in
// order, each with label, kind, action and the last flag UpdateButtonSpec takes.
struct PhaseCase {
    const char* name;
    UpdatePhase phase;
    const char* title;
    const char* text;
    std::vector<UpdateButtonSpec> buttons;
};

// Shared by the layout test and the view test, so the pure layout and the built window meet the
// same expectations. The upToDate row with an empty version fills the parentheses with nothing.
std::vector<PhaseCase> phaseCases()
{
    return {
        {"checking",
         UpdatePhase::checking(),
         "Checking for updates",
         "Reaching the update feed…",
         {{"Cancel", B::secondary, A::cancel, true}}},
        {"available",
         UpdatePhase::available("2.0.1", "1.9.0"),
         "Update available",
         "Version 2.0.1 is ready. You’re on 1.9.0.",
         {{"Install Update", B::primary, A::install, false},
          {"Later", B::secondary, A::later, false},
          {"Skip This Version", B::link, A::skip, true}}},
        {"downloading", UpdatePhase::downloading(), "Downloading update", "", {{"Cancel", B::secondary, A::cancel, true}}},
        {"extracting", UpdatePhase::extracting(), "Preparing update", "Unpacking and verifying the download…", {}},
        {"readyToInstall",
         UpdatePhase::readyToInstall(),
         "Update ready",
         "Tovi will relaunch to finish the update.",
         {{"Install & Relaunch", B::primary, A::install, false}, {"Later", B::secondary, A::later, false}}},
        {"upToDate",
         UpdatePhase::upToDate("1.9.0"),
         "Up to date",
         "You’re on the latest version (1.9.0).",
         {{"Done", B::primary, A::acknowledge, true}}},
        {"upToDate without a version",
         UpdatePhase::upToDate(""),
         "Up to date",
         "You’re on the latest version ().",
         {{"Done", B::primary, A::acknowledge, true}}},
        {"error",
         UpdatePhase::error("The update’s signature doesn’t match. Nothing was installed."),
         "Update failed",
         "The update’s signature doesn’t match. Nothing was installed.",
         {{"Close", B::secondary, A::acknowledge, true}}},
    };
}

TEST(UpdateWindowLayout, PhasesHaveTheirTextsAndButtons)
{
    for (const PhaseCase& c : phaseCases()) {
        SCOPED_TRACE(c.name);
        // layout() is pure: the phase alone decides title, text and buttons.
        const UpdatePhaseLayout layout = UpdateWindowLayout::layout(c.phase);
        EXPECT_EQ(layout.title, QString(c.title));
        EXPECT_EQ(layout.text, QString(c.text));
        EXPECT_EQ(layout.buttons, c.buttons);
    }
}

TEST(UpdateWindowLayout, ProgressAndByteLabel)
{
    struct Case {
        const char* name;
        std::uint64_t received, expected;
        double fraction;
        const char* label;
    };
    // progressFraction gives received over expected, capped at 1, and 0 when the size is unknown.
    // Example: 1'500'000 of 3'000'000 gives 0.5, while 5'000 of 3'000 gives 1.0. byteLabel shows
    // only the received size when expected is 0, and "received of expected" otherwise.
    const Case kCases[] = {
        {"size unknown: empty bar", 1'200'000, 0, 0.0, "Downloading… 1.2 MB"},
        {"nothing yet", 0, 0, 0.0, "Downloading… Zero KB"},
        {"half", 1'500'000, 3'000'000, 0.5, "1.5 MB of 3 MB"},
        {"more than announced: full, not beyond", 5'000, 3'000, 1.0, "5 KB of 3 KB"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(UpdateWindowLayout::progressFraction(c.received, c.expected), c.fraction);
        EXPECT_EQ(UpdateWindowLayout::byteLabel(c.received, c.expected), QString(c.label));
    }
}

TEST(UpdateWindowLayout, HtmlNotesWinAndEmptyTextShowsNothing)
{
    // Any HTML, even an empty array, takes the notes area. Text is used only when HTML is absent
    // and the text is not empty.
    EXPECT_EQ(UpdateWindowLayout::notesArea(QByteArray("<p>x</p>"), QString("plain")), UpdateNotesArea::html);
    EXPECT_EQ(UpdateWindowLayout::notesArea(QByteArray(), QString("plain")), UpdateNotesArea::html);
    EXPECT_EQ(UpdateWindowLayout::notesArea(std::nullopt, QString("plain")), UpdateNotesArea::text);
    EXPECT_EQ(UpdateWindowLayout::notesArea(std::nullopt, QString("")), UpdateNotesArea::none);
    EXPECT_EQ(UpdateWindowLayout::notesArea(std::nullopt, std::nullopt), UpdateNotesArea::none);
}

TEST(ReleaseNotesPage, TemplateWithoutTheMediaRuleAndStrictUtf8)
{
    const QString light = ReleaseNotesPage::page("<p>Hi</p>", false);
    // The page is checked piece by piece: its opening, the light body colour, no media rule, the
    // given HTML at the end of the body and eight line breaks in all. The dark page swaps the
    // colour.
    EXPECT_TRUE(light.startsWith("<!doctype html><html><head><meta charset=\"utf-8\">\n<style>\n  body { font: "));
    EXPECT_TRUE(light.contains("\n         color: #5B4738; margin: 14px; line-height: 1.5;\n"));
    EXPECT_FALSE(light.contains("@media"));
    EXPECT_TRUE(light.endsWith("</style></head><body><p>Hi</p></body></html>"));
    EXPECT_EQ(light.count('\n'), 8);
    EXPECT_TRUE(ReleaseNotesPage::page("", true).contains("color: #C4B5A6;"));

    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> want;
    };
    // Each malformed input gives nullopt rather than a partial string, while empty input gives an
    // empty string.
    const Case kCases[] = {
        {"ascii", "abc", QString("abc")},
        {"two-byte", "caf\xc3\xa9", QString::fromUtf8("café")},
        {"lone continuation", "ab\x80", std::nullopt},
        {"cut sequence at the end", "ab\xe2\x82", std::nullopt},
        {"overlong", "\xc0\xaf", std::nullopt},
        {"surrogate", "\xed\xa0\x80", std::nullopt},
        {"empty", "", QString("")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReleaseNotesPage::decodeUtf8(c.bytes), c.want);
    }
    // Invalid UTF-8 in the notes leaves the body empty rather than partly decoded.
    EXPECT_TRUE(ReleaseNotesPage::page("ok \xff", false).endsWith("<body></body></html>"));
}

// Runs events until deferred deletions and layouts have settled.
void settle()
{
    // Several rounds, because handling one batch of events can post another.
    for (int i = 0; i < 3; ++i) {
        // Deferred deletions are sent explicitly because processEvents() outside an event loop
        // does not deliver them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

// An update window over its own model; wireActions() makes each model action count its calls.
struct WindowFixture {
    UpdateViewModel model;
    FakeDesktopPort desktop;
    // Built after model and desktop, from both, in declaration order.
    UpdateWindowController controller{model, desktop};
    // Counts per action; operator[] starts a missing action at zero.
    std::map<A, int> calls;

    void wireActions()
    {
        model.onInstall = [this] { ++calls[A::install]; };
        model.onLater = [this] { ++calls[A::later]; };
        model.onSkip = [this] { ++calls[A::skip]; };
        model.onCancel = [this] { ++calls[A::cancel]; };
        model.onAcknowledge = [this] { ++calls[A::acknowledge]; };
    }
    UpdateWindowView& view() { return *controller.window(); }
};

TEST(UpdateWindowView, EachButtonCallsItsActionAndNothingWhenAbsent)
{
    for (const PhaseCase& c : phaseCases()) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        f.model.setPhase(c.phase);
        f.controller.present();
        settle();
        EXPECT_EQ(f.view().titleLabel()->text(), QString(c.title));
        // A phase with empty text, as downloading, is not checked against the label.
        if (*c.text) {
            EXPECT_EQ(f.view().textLabel()->text(), QString(c.text));
        }
        const auto buttons = f.view().buttons();
        ASSERT_EQ(std::size_t(buttons.size()), c.buttons.size());
        // Before wireActions every action slot is empty, so clicking must move no counter.
        for (int i = 0; i < buttons.size(); ++i)
            click(buttons[i]); // no actions set: nothing happens
        EXPECT_TRUE(f.calls.empty());

        f.wireActions();
        for (int i = 0; i < buttons.size(); ++i) {
            const std::map<A, int> before = f.calls;
            click(buttons[i]);
            // Each click must raise its own action's count by exactly one, measured against the
            // count before the click, which is absent the first time.
            EXPECT_EQ(f.calls[c.buttons[i].action],
                      before.count(c.buttons[i].action) ? before.at(c.buttons[i].action) + 1 : 1)
                << c.buttons[i].label.toStdString();
        }
    }
}

TEST(UpdateWindowView, AnActionThatResetsTheModelRunsSafely)
{
    WindowFixture f;
    int acknowledged = 0;
    f.model.setPhase(UpdatePhase::upToDate("1.0"));
    f.model.onAcknowledge = [&] {
        ++acknowledged;
        // The reset empties onAcknowledge while it is running; the window must get through this
        // and go on to show the new checking phase.
        f.model.reset(); // drops the action while it runs
        f.model.setPhase(UpdatePhase::checking());
    };
    f.controller.present();
    settle();
    click(f.view().buttons().front());
    settle();
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(f.view().titleLabel()->text(), "Checking for updates");
}

TEST(UpdateWindowView, DownloadBarAndByteLabel)
{
    WindowFixture f;
    f.model.setPhase(UpdatePhase::downloading());
    f.model.setBytesReceived(1'200'000);
    settle();
    // With no known size the bar stays at 0 and the label shows only the bytes received.
    EXPECT_EQ(f.view().progressBar()->value(), 0);
    EXPECT_EQ(f.view().byteLabel()->text(), "Downloading… 1.2 MB");
    f.model.setExpectedBytes(2'400'000);
    // Setting the expected size updates the bar and label at once, without settle(): 1.2 MB of 2.4
    // MB puts the bar at half its maximum, and 9 MB received holds it at maximum.
    EXPECT_EQ(f.view().progressBar()->value(), f.view().progressBar()->maximum() / 2);
    EXPECT_EQ(f.view().byteLabel()->text(), "1.2 MB of 2.4 MB");
    f.model.setBytesReceived(9'000'000);
    EXPECT_EQ(f.view().progressBar()->value(), f.view().progressBar()->maximum());
    f.model.setPhase(UpdatePhase::extracting());
    settle();
    // Extraction makes the bar indeterminate, maximum 0, and shows no buttons.
    EXPECT_EQ(f.view().progressBar()->maximum(), 0); // indeterminate
    EXPECT_TRUE(f.view().buttons().isEmpty());
}

TEST(UpdateWindowView, NotesAreaFollowsTheModel)
{
    WindowFixture f;
    f.model.setPhase(UpdatePhase::available("2.0", "1.0"));
    settle();
    EXPECT_EQ(f.view().notesWeb(), nullptr);
    EXPECT_EQ(f.view().notesText(), nullptr);

    // Empty text makes no notes widget, as notesArea gives none.
    f.model.setReleaseNotesText(QString(""));
    settle();
    EXPECT_EQ(f.view().notesText(), nullptr);

    f.model.setReleaseNotesText(QString("<b>Fixes</b> & more"));
    settle();
    ASSERT_NE(f.view().notesText(), nullptr);
    // Text notes go in a plain-text label, so the markup shows as characters.
    EXPECT_EQ(static_cast<QLabel*>(f.view().notesText())->textFormat(), Qt::PlainText);
    EXPECT_EQ(f.view().notesWeb(), nullptr);

    // HTML replaces the text widget with the web view, whose height is expected at 240 minus 2 for
    // these short notes.
    f.model.setReleaseNotesHTML(QByteArray("<h2>2.0</h2><p>Faster.</p>"));
    f.controller.present();
    settle();
    ASSERT_NE(f.view().notesWeb(), nullptr);
    EXPECT_EQ(f.view().notesText(), nullptr);
    EXPECT_EQ(f.view().notesWeb()->height(), 240 - 2);
}

TEST(UpdateWindow, SizeLevelClosingAndCentring)
{
    WindowFixture f;
    f.wireActions();
    f.controller.present();
    settle();
    QWidget& window = f.view();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.width(), 460);
    EXPECT_GE(window.height(), 320);
    EXPECT_EQ(window.windowTitle(), "Tovi Update");
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    // Centring is checked only when the window has a screen, within 2 pixels of Manhattan
    // distance.
    if (QScreen* screen = window.screen()) {
        const QPoint centre = screen->availableGeometry().center();
        EXPECT_LE((window.frameGeometry().center() - centre).manhattanLength(), 2)
            << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
            << "x" << window.frameGeometry().height() << " on " << screen->availableGeometry().width() << "x"
            << screen->availableGeometry().height();
    }

    // The QPointer would go null if close() deleted the window; it must only hide and run no
    // action.
    QPointer<QWidget> alive(&window);
    EXPECT_TRUE(window.close());
    settle();
    ASSERT_TRUE(alive);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(f.calls.empty());

    // Presenting after close shows the same window again, and hide() hides it at once.
    f.model.setPhase(UpdatePhase::upToDate("1.0"));
    f.controller.present();
    settle();
    EXPECT_TRUE(window.isVisible());
    f.controller.hide();
    EXPECT_FALSE(window.isVisible());
}

// Every phase, with the tallest content it can have, keeps all its buttons inside the window.
TEST(UpdateWindow, EveryButtonLiesInsideTheWindowInEveryPhase)
{
    // Twelve repeats give the tallest error text, which must still leave every button inside the
    // window.
    const QString longError = QString("The feed answered with something unexpected. ").repeated(12);
    struct Case {
        const char* name;
        UpdatePhase phase;
        std::optional<QByteArray> html;
        std::optional<QString> text;
    };
    const Case kCases[] = {
        {"checking", UpdatePhase::checking(), {}, {}},
        {"available", UpdatePhase::available("2.0.1", "1.9.0"), {}, {}},
        {"available-notes",
         UpdatePhase::available("2.0.1", "1.9.0"),
         QByteArray("<h2>What’s new</h2><ul><li>Faster archive</li><li>Fewer clicks</li></ul>"
                    "<p>See <a href=\"https://example.org/notes\">the notes</a>.</p><p><code>tovi --help</code></p>"),
         {}},
        {"available-text",
         UpdatePhase::available("2.0.1", "1.9.0"),
         {},
         QString("Fixes a crash when the tunnel restarts.\nFaster usage figures.")},
        {"downloading", UpdatePhase::downloading(), {}, {}},
        {"extracting", UpdatePhase::extracting(), {}, {}},
        {"readyToInstall", UpdatePhase::readyToInstall(), {}, {}},
        {"upToDate", UpdatePhase::upToDate("1.9.0"), {}, {}},
        {"error", UpdatePhase::error(longError), {}, {}},
    };
    // The appearance is process-wide, so each case runs in light and then dark, and it is set back
    // to light once the loop ends.
    for (const char* appearance : {"light", "dark"}) {
        ThemeScope::setProcessAppearance(appearance);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " " + appearance);
            WindowFixture f;
            f.model.setPhase(c.phase);
            f.model.setReleaseNotesHTML(c.html);
            f.model.setReleaseNotesText(c.text);
            f.model.setBytesReceived(734'003);
            // Only the downloading case gets an expected size; the received count is set for all
            // and matters only where bytes are shown.
            f.model.setExpectedBytes(c.name == std::string("downloading") ? 2'400'000 : 0);
            f.controller.present();
            settle();
            QWidget& window = f.view();
            EXPECT_EQ(window.width(), 460);
            EXPECT_GE(window.height(), 320);
            for (HoverControl* button : f.view().buttons()) {
                const QRect inWindow(button->mapTo(&window, QPoint()), button->size());
                // The message shows the button's bottom edge against the window's height when it
                // overflows.
                EXPECT_TRUE(window.rect().contains(inWindow)) << inWindow.bottom() << " > " << window.height();
            }
            if (f.view().textLabel()) {
                const QRect text(f.view().textLabel()->mapTo(&window, QPoint()), f.view().textLabel()->size());
                EXPECT_TRUE(window.rect().contains(text));
            }
            testing::saveScreenshot(window, "updatewindow", QString("%1-%2").arg(c.name, appearance));
        }
    }
    ThemeScope::setProcessAppearance("light");
}

TEST(UpdateWindowView, PlainNotesShowOnTheElevatedFill)
{
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        ThemeScope::setProcessAppearance(appearance);
        WindowFixture f;
        f.model.setPhase(UpdatePhase::available("2.0", "1.0"));
        f.model.setReleaseNotesText(QString("Fixes a crash."));
        f.controller.present();
        settle();
        ASSERT_NE(f.view().notesText(), nullptr);
        QWidget* holder = f.view().findChild<QWidget*>("notesHolder");
        ASSERT_NE(holder, nullptr);
        // The holder paints no background of its own, so a pixel 4 pixels in from its lower-left
        // corner, inside its margin, must have the elevated colour for the current appearance.
        EXPECT_FALSE(holder->autoFillBackground());
        // Inside the holder's margin, below the text: the frame's fill shows through.
        const QImage image = f.view().grab().toImage();
        const QPoint inside = holder->mapTo(&f.view(), QPoint(4, holder->height() - 4));
        EXPECT_EQ(image.pixelColor(inside).name(), Theme::elevated.resolve(QString::fromLatin1(appearance)).name());
    }
    ThemeScope::setProcessAppearance("light");
}

// Every phase at the window's width, with the tests' font and a quarter larger, in both
// appearances: no text is cut.
TEST(UpdateWindow, FitsWithDefaultAndLargerFonts)
{
    struct Case {
        const char* name;
        UpdatePhase phase;
        std::optional<QString> text;
    };
    const Case kCases[] = {
        {"available-text", UpdatePhase::available("2.0.1", "1.9.0"),
         QString("Fixes a crash when the tunnel restarts.\nFaster usage figures.")},
        {"downloading", UpdatePhase::downloading(), {}},
        {"readyToInstall", UpdatePhase::readyToInstall(), {}},
        {"upToDate", UpdatePhase::upToDate("1.9.0"), {}},
        {"error", UpdatePhase::error(QString("The feed answered with something unexpected. ").repeated(4)), {}},
    };
    for (double scale : {1.0, 1.25}) {
        // ScaledFonts holds the scaled fonts for its lifetime; each window is built inside it, so
        // it measures with that font.
        testing::ScaledFonts fonts(scale);
        for (const char* appearance : {"light", "dark"}) {
            ThemeScope::setProcessAppearance(appearance);
            for (const Case& c : kCases) {
                SCOPED_TRACE(QString("%1 %2 x%3").arg(c.name, appearance).arg(scale).toStdString());
                WindowFixture f;
                f.model.setPhase(c.phase);
                f.model.setReleaseNotesText(c.text);
                f.model.setBytesReceived(734'003);
                f.model.setExpectedBytes(2'400'000);
                f.controller.present();
                settle();
                EXPECT_EQ(f.view().width(), 460);
                // clippedText lists each text that does not fit its widget; the list must be
                // empty.
                EXPECT_EQ(testing::clippedText(f.view()), QStringList());
                testing::saveScreenshot(
                    f.view().grab().toImage(), "fit",
                    QString("update-%1-%2%3").arg(c.name, appearance, scale == 1.0 ? "" : "-large-fonts"));
            }
        }
    }
    ThemeScope::setProcessAppearance("light");
}

struct NotesFixture {
    FakeDesktopPort desktop;
    testing::FakeHttpServer server;
};

TEST(ReleaseNotesWeb, LoadsNothingFromOutside)
{
    NotesFixture f;
    // The engine drops whatever follows a <link>, so it comes last.
    const QByteArray html = "<p>Before</p><img src=\"file:///etc/hostname\"><img src=\""
                            + f.server.url("/pixel.png").toEncoded()
                            + "\"><img src=\"qrc:/tovi/icons/folder.svg\"><img src=\"data:image/png;base64,iVBORw0KGgo=\">"
                            + "<script>document.write('scripted')</script><p>After</p><link rel=\"stylesheet\" href=\""
                            + f.server.url("/style.css").toEncoded() + "\">";
    // The markup tries a local file, an image and a stylesheet on the loopback server, a resource
    // file, a data image and a script. After layout and paint the server must have seen no
    // connection at all, and the script's output must not appear.
    ReleaseNotesWeb web(html, f.desktop);
    web.resize(412, 240);
    web.show();
    settle();
    // Laying out and painting asks for every resource, synchronously: the view fetches nothing
    // in the background, so after a paint there is nothing more to wait for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&web));
    web.repaint();
    EXPECT_EQ(f.server.requestCount(), 0);
    EXPECT_EQ(f.server.connectionsAccepted(), 0);
    const QString text = web.toPlainText();
    EXPECT_TRUE(text.contains("Before"));
    EXPECT_TRUE(text.contains("After"));
    EXPECT_FALSE(text.contains("scripted"));
    EXPECT_FALSE(text.contains(QString::fromUtf8(QByteArray("\xef\xbf\xbd"))));
    // Every image asked for resolved to nothing.
    EXPECT_GE(web.resourceRequestsForTesting(), 1);
    EXPECT_TRUE(web.loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isNull());
    EXPECT_TRUE(web.loadResource(QTextDocument::StyleSheetResource, f.server.url("/style.css")).isNull());
}

TEST(ReleaseNotesWeb, InvalidUtf8GivesAnEmptyBody)
{
    NotesFixture f;
    // The lone byte after "Caf" makes the input invalid, so the whole body is left empty.
    ReleaseNotesWeb web(QByteArray("<p>Caf\xe9 notes</p>"), f.desktop);
    EXPECT_TRUE(web.toPlainText().trimmed().isEmpty());
}

TEST(ReleaseNotesWeb, LinkColourAndHeadingRulesApply)
{
    NotesFixture f;
    ReleaseNotesWeb web(QByteArray("<h2>Title</h2><p>See <a href=\"https://example.org/\">here</a>.</p>"), f.desktop);
    QTextDocument* doc = web.document();
    bool sawLink = false;
    bool sawHeading = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor()) {
                sawLink = true;
                // Links and the h2 heading take the page's colours, and the heading must be at
                // least weight 600.
                EXPECT_EQ(format.foreground().color(), QColor("#D85A3C"));
            }
            if (it.fragment().text() == "Title") {
                sawHeading = true;
                EXPECT_GE(format.fontWeight(), 600);
                EXPECT_EQ(format.foreground().color(), QColor("#5B4738"));
            }
        }
    }
    EXPECT_TRUE(sawLink);
    EXPECT_TRUE(sawHeading);
}

// Clicks the first character of the anchor whose text is `text`.
void clickAnchor(ReleaseNotesWeb& web, const QString& text)
{
    // Finds the text in the plain text and clicks at the cursor rectangle for position at+1, which
    // lies after the first character, so the click lands on the anchor.
    const int at = web.document()->toPlainText().indexOf(text);
    ASSERT_GE(at, 0);
    QTextCursor cursor(web.document());
    cursor.setPosition(at + 1);
    const QPoint point = web.cursorRect(cursor).center();
    QTest::mouseClick(web.viewport(), Qt::LeftButton, {}, point);
}

TEST(ReleaseNotesWeb, OnlyWebLinksOpenAndOnlyInTheBrowser)
{
    NotesFixture f;
    ReleaseNotesWeb web(QByteArray("<p><a href=\"https://example.org/n\">webby</a></p>"
                                   "<p><a href=\"javascript:alert(1)\">scripty</a></p>"
                                   "<p><a href=\"file:///etc/passwd\">filey</a></p>"
                                   "<p><a href=\"#top\">anchory</a></p>"),
                        f.desktop);
    web.resize(400, 300);
    web.show();
    settle();
    const QString before = web.toHtml();
    clickAnchor(web, "scripty");
    clickAnchor(web, "filey");
    clickAnchor(web, "anchory");
    // javascript:, file: and in-page anchors open nothing; only the https link reaches openUrl.
    EXPECT_TRUE(f.desktop.openedUrls.isEmpty());
    EXPECT_TRUE(f.desktop.openedFiles.isEmpty());
    clickAnchor(web, "webby");
    ASSERT_EQ(f.desktop.openedUrls.size(), 1);
    EXPECT_EQ(f.desktop.openedUrls.front(), QUrl("https://example.org/n"));
    // The click must not navigate the view: the HTML is unchanged and the source stays empty.
    EXPECT_EQ(web.toHtml(), before);
    EXPECT_TRUE(web.source().isEmpty());
}

} // namespace
} // namespace tovi::app
