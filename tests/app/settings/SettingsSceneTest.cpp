// The settings window as drawn: its fixed size and field sizes, every tab in light and dark, the
// drafts refilled on each show, the appearance picker, the login-item error line, the token row
// through its buttons, and the tunnel row following the manager.
#include "app/settings/SettingsFixture.hpp"

#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/design/TextFit.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "core/settings/SettingsFields.hpp"
#include "platform/NotificationCenter.hpp"
#include "support/app/FakeDaemonEndpoint.hpp"
#include "support/app/FakeHotKeyPort.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/design/TSegmented.hpp"
#include "widgets/settings/SettingsRow.hpp"
#include "widgets/settings/SettingsScene.hpp"
#include "widgets/settings/SettingsSwitch.hpp"
#include "widgets/settings/SettingsTabButton.hpp"
#include "widgets/settings/SettingsTextField.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QTest>

namespace tovi::app {
namespace {

using Tab = SettingsSceneModel::Tab;
// Screenshot area for this file's ordinary shots; the fit tests below save under "fit" instead.
const QString kArea = QStringLiteral("settings");

// Each test gets a fresh scene built over the fixture's services after two scan roots and a public
// URL are stored, so the fields have known text to show and to be compared against.
class SettingsSceneTest : public testing::SettingsFixture {
protected:
    SettingsSceneTest()
    {
        // Stored before the scene exists; the Projects field is expected to show them joined as
        // "/srv/code, /home/ann/work".
        config.setScanRoots({QStringLiteral("/srv/code"), QStringLiteral("/home/ann/work")});
        // The text the URL field must fall back to after a new show, and the URL the tunnel test
        // later reports.
        config.setPublicURL(QStringLiteral("https://quiet-river-42.trycloudflare.com"));
        scene = std::make_unique<SettingsScene>(services());
    }
    // Sets the process-wide appearance back to light after every test, so each test starts from
    // the same appearance whatever the one before chose.
    ~SettingsSceneTest() override { ThemeScope::setProcessAppearance(QStringLiteral("light")); }

    // Shows the scene and waits until the window is exposed, so the sizes and layout checked
    // afterwards are those of a drawn window.
    void show()
    {
        scene->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scene.get()));
    }
    template<typename T>
    T* child(const char* name)
    {
        T* found = scene->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Clicks the middle of the widget, then runs queued events so the handlers' effects on the
    // scene are in place before the next check.
    void click(QWidget* widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QApplication::processEvents();
    }
    // Walks from the control up through its parents, starting with the control itself, to the
    // first SettingsRow; gives null when no ancestor is a row.
    SettingsRow* rowOf(QWidget* control)
    {
        for (QWidget* w = control; w; w = w->parentWidget())
            if (auto* row = qobject_cast<SettingsRow*>(w))
                return row;
        return nullptr;
    }

    // Held by pointer so a test can rebuild the scene after changing the config, the fonts or the
    // services it is given.
    std::unique_ptr<SettingsScene> scene;
};

// The window keeps 560 by 460, and in both appearances a click on each tab selects it in the model
// and on its button and puts that tab's page in the scroll pane; each pair is saved as a
// screenshot named from the lowercased tab label and the appearance.
TEST_F(SettingsSceneTest, GeometryAndEveryTabInLightAndDark)
{
    show();
    EXPECT_EQ(scene->size(), QSize(560, 460));
    for (const char* appearance : {"light", "dark"}) {
        ThemeScope::pin(scene.get(), QString::fromLatin1(appearance));
        for (Tab tab : SettingsSceneModel::kTabs) {
            click(scene->tabButton(tab));
            EXPECT_EQ(scene->model().tab(), tab);
            EXPECT_TRUE(scene->tabButton(tab)->isSelected());
            EXPECT_EQ(scene->pane()->widget(), scene->page(tab));
            testing::saveScreenshot(*scene, kArea,
                                    QStringLiteral("settings-%1-%2")
                                        .arg(SettingsSceneModel::tabLabel(tab).toLower(), QString::fromLatin1(appearance)));
        }
    }
    // Field sizes are checked after every tab has been shown: text fields are 28 high, while the
    // port field is a fixed 70 by 26.
    click(scene->tabButton(Tab::projects));
    EXPECT_EQ(child<SettingsTextField>("scanRootsField")->height(), 28);
    EXPECT_EQ(child<SettingsTextField>("claudeBinField")->height(), 28);
    click(scene->tabButton(Tab::connection));
    EXPECT_EQ(child<SettingsTextField>("portField")->size(), QSize(70, 26));
    EXPECT_EQ(child<SettingsTextField>("urlField")->height(), 28);
}

// Typed text is only a draft: Return does not save it, and hiding then showing the window refills
// each field from the stored config, dropping what was typed.
TEST_F(SettingsSceneTest, UnsavedDraftsAreGoneAfterANewShow)
{
    show();
    click(scene->tabButton(Tab::connection));
    auto* port = child<SettingsTextField>("portField");
    // 9876 is the port the fixture's config starts with.
    EXPECT_EQ(port->text(), QStringLiteral("9876"));
    port->selectAll();
    // Typing replaces the selection, so the field holds exactly "+8080".
    QTest::keyClicks(port, QStringLiteral("+8080"));
    QTest::keyClick(port, Qt::Key_Return); // does not save
    EXPECT_EQ(config.port(), 9876);
    auto* url = child<SettingsTextField>("urlField");
    url->selectAll();
    QTest::keyClicks(url, QStringLiteral("https://other.example"));
    // The same port and URL widgets are checked before and after; only the hide and new show
    // refills them.
    scene->hide();
    show();
    EXPECT_EQ(port->text(), QStringLiteral("9876"));
    EXPECT_EQ(url->text(), QStringLiteral("https://quiet-river-42.trycloudflare.com"));

    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("+8080"));
    // The save button does store it: "+8080" is read as port 8080, yet the field keeps the text as
    // typed instead of being rewritten from the config.
    click(child<TSecondaryButton>("savePort"));
    EXPECT_EQ(config.port(), 8080);
    EXPECT_EQ(port->text(), QStringLiteral("+8080"));
}

// Saving scan roots splits the field on commas, trims each entry, drops empty ones and expands a
// leading ~ to the home folder; unlike the port, the field is then rewritten to the stored list
// joined with ", ".
TEST_F(SettingsSceneTest, ScanRootsFieldShowsTheStoredPathsAfterSave)
{
    show();
    click(scene->tabButton(Tab::projects));
    auto* roots = child<SettingsTextField>("scanRootsField");
    EXPECT_EQ(roots->text(), QStringLiteral("/srv/code, /home/ann/work"));
    roots->selectAll();
    // Trace: " ~/Code ,, /x," splits into " ~/Code ", "", " /x", ""; trimming and dropping the
    // empties leaves "~/Code" and "/x", and the tilde becomes kHome.
    QTest::keyClicks(roots, QStringLiteral(" ~/Code ,, /x,"));
    click(child<TSecondaryButton>("saveScanRoots"));
    const QString home = kHome;
    EXPECT_EQ(config.scanRoots(), (QStringList{home + QStringLiteral("/Code"), QStringLiteral("/x")}));
    EXPECT_EQ(roots->text(), home + QStringLiteral("/Code, /x"));
}

// With eight long roots the joined text is far wider than the field; the cursor stays at 0 so the
// start of the list, not its end, is in view.
TEST_F(SettingsSceneTest, ALongScanRootsListShowsItsStart)
{
    QStringList roots;
    for (int i = 0; i < 8; ++i)
        roots << QStringLiteral("/home/ann/clients/project-%1/repositories").arg(i);
    config.setScanRoots(roots);
    // Built again because the fixture's scene was made before these roots were stored.
    scene = std::make_unique<SettingsScene>(services());
    show();
    click(scene->tabButton(Tab::projects));
    auto* field = child<SettingsTextField>("scanRootsField");
    EXPECT_EQ(field->text(), roots.join(QStringLiteral(", ")));
    EXPECT_EQ(field->cursorPosition(), 0);
    // The cursor rectangle is in widget coordinates: its centre lying in the left quarter means
    // the text has not been scrolled toward its end.
    EXPECT_LT(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(),
              field->width() / 4); // the first root is in view
}

// A row's detail is cut to at most kDetailLines lines with an ellipsis in the middle; the row
// keeps the whole text in detail() and offers it as the tooltip only when cut.
TEST(SettingsRow, ADetailTakesAtMostTwoLinesCutInTheMiddle)
{
    struct Case {
        const char* name;
        QString detail;
        // Whether the detail is expected to come out cut.
        bool cut;
    };
    // A path with no spaces and 30 x's in its middle; three of them end to end are expected to
    // overflow two lines and be cut while keeping the start and the end.
    const QString path = QStringLiteral("/home/ann/.local/share/tovi/") + QString(30, QLatin1Char('x'))
                         + QStringLiteral("/deep/folder/names/that/go/on/and/on/bin/claude");
    const Case kCases[] = {
        {"short", QStringLiteral("Start Tovi in the menu bar when you log in."), false},
        {"two lines",
         QStringLiteral("Prevents idle sleep so notes run while you’re away. Closing the lid on battery "
                        "still sleeps."),
         false},
        {"long path", path + path + path, true},
        // Words that only just fill two lines when broken anywhere need a third when broken between
        // words: cut, and still two lines as drawn.
        {"words",
         QStringLiteral("Every phone must re-pair afterwards, also phones paired by code; this computer "
                        "registers again with the pairing service. Every phone must re-pair afterwards."),
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SettingsRow row(QStringLiteral("Claude Code"), c.detail, nullptr);
        // 400 wide, so the short detail fits on one line and the long ones overflow two.
        row.resize(400, 200);
        row.show();
        QApplication::processEvents();
        ThemedLabel* label = row.detailLabel();
        // Measured as the label draws it (word wrap, no break inside a word), not by the cutter.
        const QRect drawn = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 1 << 20),
                                                              Qt::TextWordWrap, label->text());
        const int spacing = label->fontMetrics().lineSpacing();
        // Rounded to the nearest whole line: with a line spacing of 14 and a drawn height of 27,
        // (27 + 7) / 14 gives 2 lines, so a few pixels of leading do not count as another line.
        const int lines = (drawn.height() + spacing / 2) / spacing;
        EXPECT_LE(lines, SettingsRow::kDetailLines);
        // No drawn line may be wider than the label's contents, and the label must be tall enough
        // for every line it draws.
        EXPECT_LE(drawn.width(), label->contentsRect().width());
        EXPECT_GE(label->height(), lines * label->fontMetrics().lineSpacing());
        EXPECT_EQ(row.detail(), c.detail);
        // U+2026 is the ellipsis that marks the cut; isCut() must agree with whether it is there.
        EXPECT_EQ(label->text().contains(QChar(0x2026)), c.cut) << label->text().toStdString();
        EXPECT_EQ(label->isCut(), c.cut);
        EXPECT_EQ(label->toolTip(), c.cut ? c.detail : QString()); // a cut detail offers its whole text
        // A path is cut in its middle, so it still shows where it starts and what it ends in.
        if (c.detail.startsWith(QLatin1Char('/'))) {
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("/home/ann/")));
            EXPECT_TRUE(label->text().endsWith(QStringLiteral("bin/claude")));
        }
    }
}

// elideWrappedInMiddle returns the text unchanged when it fits the given lines at the given width,
// and otherwise puts an ellipsis in its middle until it fits; wrappedLineCount counts lines the
// way a word-wrapping label draws them.
TEST(TextFit, ElidesInTheMiddleOnlyBeyondTheLines)
{
    // A pixel size rather than a point size, so the measured widths do not follow the screen's
    // dots per inch.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QString text = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu");
    // At 2000 pixels the words fit on one line, so nothing is cut.
    EXPECT_EQ(elideWrappedInMiddle(text, font, 2000, 1), text);
    // At 150 pixels one line cannot hold the words: the result keeps the first and last words,
    // carries an ellipsis and fits in one line.
    const QString one = elideWrappedInMiddle(text, font, 150, 1);
    EXPECT_EQ(wrappedLineCount(one, font, 150), 1);
    EXPECT_TRUE(one.startsWith(QStringLiteral("alpha")));
    EXPECT_TRUE(one.endsWith(QStringLiteral("mu")));
    EXPECT_TRUE(one.contains(QChar(0x2026)));
    EXPECT_EQ(wrappedLineCount(elideWrappedInMiddle(text, font, 150, 2), font, 150), 2);
    // An empty string draws no lines at all.
    EXPECT_EQ(wrappedLineCount(QString(), font, 150), 0);
    // The count is the one a word-wrapping label draws, at every width.
    const QFontMetrics metrics(font);
    // Widths 60, 67, … 417, 52 in all, each compared with the word-wrapped bounding box and
    // rounded as in the row test.
    for (int width = 60; width <= 420; width += 7) {
        SCOPED_TRACE(width);
        const QRect drawn = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
        EXPECT_EQ(wrappedLineCount(text, font, width),
                  (drawn.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing());
        // Cutting to two lines must keep the drawn height within two line spacings at every one of
        // these widths.
        const QString two = elideWrappedInMiddle(text, font, width, 2);
        EXPECT_LE(metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, two).height(),
                  2 * metrics.lineSpacing());
    }
}

// Every tab at the window's fixed size, in both appearances, with the tests' font and a quarter
// larger: a scroll bar may appear, no text is cut.
TEST_F(SettingsSceneTest, EveryTabFitsWithDefaultAndLargerFonts)
{
    // Scale 1.25 is the tests' font a quarter larger; ScaledFonts keeps the fonts scaled while it
    // is in scope.
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        // Built after the fonts are scaled, so its widgets take the scaled fonts from the start.
        scene = std::make_unique<SettingsScene>(services());
        show();
        for (const char* appearance : {"light", "dark"}) {
            ThemeScope::pin(scene.get(), QString::fromLatin1(appearance));
            for (Tab tab : SettingsSceneModel::kTabs) {
                SCOPED_TRACE(
                    QStringLiteral("%1 %2 x%3").arg(SettingsSceneModel::tabLabel(tab), appearance).arg(scale).toStdString());
                click(scene->tabButton(tab));
                // Switching tabs must never change the window's size, whatever the font scale.
                EXPECT_EQ(scene->size(), QSize(560, 460));
                // clippedText lists every cut text in the window; joining the list and comparing
                // it with an empty string makes a failure print the cut texts.
                EXPECT_EQ(testing::clippedText(*scene).join(QLatin1Char('\n')).toStdString(), "");
                testing::saveScreenshot(scene->grab().toImage(), QStringLiteral("fit"),
                                        QStringLiteral("settings-%1-%2%3")
                                            .arg(SettingsSceneModel::tabLabel(tab).toLower(), appearance,
                                                 scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
            }
        }
        // Destroyed while the scaled fonts are still in force; fonts leaves scope only at the end
        // of this iteration.
        scene.reset();
    }
}

// Without the tunnel program the tunnel row says the step that enables it, whole, within the
// detail's two lines, with the tests' font and a quarter larger.
TEST_F(SettingsSceneTest, TheTunnelStepFitsItsRowWhole)
{
    // Removing the tunnel program from the fixture's folder makes the restart below end in
    // notInstalled.
    std::filesystem::remove(m_dir / "cloudflared");
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        scene = std::make_unique<SettingsScene>(services());
        show();
        click(scene->tabButton(Tab::connection));
        // The restart makes the manager look for the program; only then does the row show the
        // not-installed text.
        click(child<TSecondaryButton>("restartTunnel"));
        ASSERT_EQ(tunnel->state().kind(), TunnelState::Kind::notInstalled);
        SettingsRow* tunnelRow = rowOf(child<TSecondaryButton>("restartTunnel"));
        ASSERT_TRUE(tunnelRow);
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(QStringLiteral("%1 x%2").arg(appearance).arg(scale).toStdString());
            ThemeScope::pin(scene.get(), QString::fromLatin1(appearance));
            EXPECT_EQ(testing::clippedText(*scene).join(QLatin1Char('\n')).toStdString(), "");
            // The detail must fit its lines whole, with no ellipsis, in each appearance and at
            // each scale.
            EXPECT_FALSE(tunnelRow->detailLabel()->isCut()) << tunnelRow->detailLabel()->text().toStdString();
            testing::saveScreenshot(scene->grab().toImage(), QStringLiteral("fit"),
                                    QStringLiteral("settings-connection-no-tunnel-%1%2")
                                        .arg(appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
        }
        scene.reset();
    }
}

// Each segment writes its value to the config and shows as selected; a stored value that matches
// no segment, here "Dark" with a capital D, leaves the picker with an invalid selection.
TEST_F(SettingsSceneTest, AppearancePickerWritesTheValueAndAnUnknownValueSelectsNone)
{
    show();
    auto* picker = child<TSegmented>("appearancePicker");
    EXPECT_EQ(picker->width(), 180);
    const QList<QRect> segments = picker->segmentRects();
    ASSERT_EQ(segments.size(), 3);
    const QString values[] = {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")};
    // Clicked from the last segment to the first, checking config and selection right after each
    // click, with no event processing in between.
    for (int i = 2; i >= 0; --i) {
        QTest::mouseClick(picker, Qt::LeftButton, {}, segments[i].center());
        EXPECT_EQ(config.appearance(), values[i]);
        EXPECT_EQ(picker->selection(), QVariant(values[i]));
    }
    // Changed in the config, not through the picker: the picker follows the stored value, and the
    // match is case-sensitive.
    config.setAppearance(QStringLiteral("Dark"));
    EXPECT_FALSE(picker->selection().isValid());
}

// A plain file where the autostart folder belongs makes enabling fail: the switch stays off and a
// rose error line says why.
TEST_F(SettingsSceneTest, LoginItemSwitchShowsTheRealStatusAndTheErrorInRose)
{
    tovi::testing::writeFile(m_dir / "autostart", "not a folder");
    show();
    auto* toggle = child<SettingsSwitch>("launchSwitch");
    auto* error = child<ThemedLabel>("launchError");
    // The error line stays hidden until an attempt fails.
    EXPECT_FALSE(error->isVisible());
    click(toggle);
    // The switch shows the status read back, not the state the click asked for.
    EXPECT_FALSE(toggle->isOn());
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    // The error colour carries a light and a dark value, and both must be rose's.
    EXPECT_EQ(error->color().light(), Theme::rose.light());
    EXPECT_EQ(error->color().dark(), Theme::rose.dark());
    testing::saveScreenshot(*scene, kArea, QStringLiteral("settings-general-login-error"));

    // With the file gone the folder can be made, so the same click now turns the item on and hides
    // the error.
    std::filesystem::remove(m_dir / "autostart");
    click(toggle);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(launchAtLogin.status(), LoginItemStatus::enabled);

    // The status is read again whenever General shows: a file removed behind our back shows off.
    std::filesystem::remove(std::filesystem::path(launchAtLogin.entryPath().toStdString()));
    // Leaving General and coming back is what reads the status again.
    click(scene->tabButton(Tab::advanced));
    click(scene->tabButton(Tab::general));
    EXPECT_FALSE(toggle->isOn());
}

// The token is masked until revealed; regenerating asks first, the question survives a tab change,
// and confirming stores a new token, masks it and brings back the regenerate and reveal buttons.
TEST_F(SettingsSceneTest, TokenRowThroughItsButtons)
{
    show();
    click(scene->tabButton(Tab::connection));
    // The row that holds the copy button is the token row.
    SettingsRow* tokenRow = rowOf(child<TSecondaryButton>("copyToken"));
    ASSERT_TRUE(tokenRow);
    const QString before = config.token();
    EXPECT_EQ(tokenRow->detail(), settings::maskedToken(before));
    click(child<TSecondaryButton>("revealToken"));
    EXPECT_EQ(tokenRow->detail(), before);
    EXPECT_TRUE(child<TSecondaryButton>("hideToken")->isVisible());
    testing::saveScreenshot(*scene, kArea, QStringLiteral("settings-connection-revealed"));

    // The first click only asks: the regenerate button gives way to a confirm button.
    click(child<TSecondaryButton>("regenerateToken"));
    EXPECT_FALSE(child<TSecondaryButton>("regenerateToken")->isVisible());
    EXPECT_TRUE(child<TSecondaryButton>("confirmRegenerate")->isVisible());
    testing::saveScreenshot(*scene, kArea, QStringLiteral("settings-connection-confirm"));
    // Another tab and back keeps the question open.
    click(scene->tabButton(Tab::advanced));
    click(scene->tabButton(Tab::connection));
    EXPECT_TRUE(child<TSecondaryButton>("confirmRegenerate")->isVisible());
    click(child<TSecondaryButton>("confirmRegenerate"));
    // Only the confirm click replaces the token.
    EXPECT_NE(config.token(), before);
    EXPECT_EQ(tokenRow->detail(), settings::maskedToken(config.token()));
    EXPECT_TRUE(child<TSecondaryButton>("regenerateToken")->isVisible());
    EXPECT_TRUE(child<TSecondaryButton>("revealToken")->isVisible());
}

// The row follows the tunnel manager: "Coming up…" after a restart, then the reachable text once
// the tunnel process writes its URL on its error output.
TEST_F(SettingsSceneTest, TunnelRowFollowsTheManager)
{
    show();
    click(scene->tabButton(Tab::connection));
    click(child<TSecondaryButton>("restartTunnel"));
    SettingsRow* tunnelRow = rowOf(child<TSecondaryButton>("restartTunnel"));
    ASSERT_TRUE(tunnelRow);
    EXPECT_EQ(tunnelRow->detail(), QStringLiteral("Coming up\u2026"));
    // The fake launcher hands this line to the manager as the tunnel process's error output,
    // carrying the URL the manager takes up.
    launcher.writeError("INF |  https://quiet-river-42.trycloudflare.com  |\n");
    // The detail changes as soon as the line is written, before any events are processed.
    EXPECT_EQ(tunnelRow->detail(), QStringLiteral("Reachable from anywhere through the tunnel."));
    QApplication::processEvents();
    // Checked after events run: the config's public URL must hold the URL the line carried.
    EXPECT_EQ(config.publicURL(), QStringLiteral("https://quiet-river-42.trycloudflare.com"));
    testing::saveScreenshot(*scene, kArea, QStringLiteral("settings-connection-running"));
}

// A manager with no program to run reports notInstalled, and the row swaps its coloured dot for a
// neutral mark.
TEST_F(SettingsSceneTest, ANotInstalledTunnelShowsHomesNeutralMarkNotAnAmberDot)
{
    // A tunnel manager that finds no tunnel program.
    scene.reset();
    TunnelManager::Options options;
    // The only candidate path names a file the fixture's folder does not hold.
    options.candidates = {QString::fromStdString((m_dir / "no-cloudflared").string())};
    tunnel = std::make_unique<TunnelManager>(clock, launcher, probe, &wake, log.sink(), options);
    // The status model is pointed at the new manager, so the scene built next watches it.
    status.follow(*tunnel);
    scene = std::make_unique<SettingsScene>(services());
    show();
    click(scene->tabButton(Tab::connection));
    // Before any restart the dot shows; the neutral mark appears only once notInstalled is known.
    EXPECT_TRUE(child<QWidget>("tunnelDot")->isVisible());
    EXPECT_FALSE(child<QWidget>("tunnelNeutral")->isVisible());
    click(child<TSecondaryButton>("restartTunnel"));
    ASSERT_EQ(tunnel->state().kind(), TunnelState::Kind::notInstalled);
    EXPECT_FALSE(child<QWidget>("tunnelDot")->isVisible());
    EXPECT_TRUE(child<QWidget>("tunnelNeutral")->isVisible());
    for (const char* appearance : {"light", "dark"}) {
        ThemeScope::pin(scene.get(), QString::fromLatin1(appearance));
        testing::saveScreenshot(
            *scene, kArea, QStringLiteral("settings-connection-not-installed-%1").arg(QString::fromLatin1(appearance)));
    }
}

// The Claude Code path, like the port, reaches the server only when it starts: its group says so
// with the port row's line.
TEST_F(SettingsSceneTest, TheClaudeBinaryGroupSaysARestartIsNeededAsThePortRowDoes)
{
    show();
    click(scene->tabButton(Tab::projects));
    // The shared restart line; the Claude binary group and the port row must both use this same
    // text.
    const QString restart = SettingsSceneModel::restartDetail();
    EXPECT_EQ(restart, QStringLiteral("Restart Tovi to take effect."));
    auto* field = child<SettingsTextField>("claudeBinField");
    ASSERT_TRUE(field);
    // The field's parent is the card that groups it; its labels must be exactly the title and the
    // restart line, in that order.
    QWidget* card = field->parentWidget();
    QStringList texts;
    for (ThemedLabel* label : card->findChildren<ThemedLabel*>())
        texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Claude binary"), restart}));

    click(scene->tabButton(Tab::connection));
    // The port row's detail is the same restart line.
    EXPECT_EQ(rowOf(child<SettingsTextField>("portField"))->detail(), restart);
}

// While the build's update key is a placeholder or the updater failed to start, the "Automatic
// updates" switch shows off, takes no clicks and says what "Check for Updates" says; the stored
// setting stays as it was. A running updater's switch follows and writes it.
TEST_F(SettingsSceneTest, AutomaticUpdatesSwitchIsOffAndDisabledWhileTheUpdaterCannotRun)
{
    // Each case builds an updater that cannot run, one over a placeholder key and one whose start
    // fails with the given error; detail is the text the row must then show.
    struct Case {
        const char* name;
        std::optional<QString> key;
        std::optional<QString> startError;
        QString detail;
    };
    const Case kCases[] = {
        {"placeholder key", QStringLiteral("PLACEHOLDER"), std::nullopt,
         QStringLiteral("Automatic updates are off in this build.")},
        {"failed start", kUpdateKey, QStringLiteral("The update feed address must use https."),
         QStringLiteral("Auto-update couldn\u2019t start: The update feed address must use https.")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        scene.reset();
        updater = makeUpdater(c.key, c.startError, true); // an earlier build stored "on"
        // Rebuilt after the updater, so the scene is made over this case's updater.
        scene = std::make_unique<SettingsScene>(services());
        show();
        click(scene->tabButton(Tab::general));
        auto* toggle = child<SettingsSwitch>("autoUpdatesSwitch");
        auto* row = child<SettingsRow>("autoUpdatesRow");
        ASSERT_TRUE(toggle && row);
        // Shown off and disabled although the stored setting is on.
        EXPECT_FALSE(toggle->isOn());
        EXPECT_FALSE(toggle->isEnabled());
        EXPECT_EQ(row->detail(), c.detail);
        testing::saveScreenshot(*scene, kArea,
                                QStringLiteral("settings-general-updates-%1")
                                    .arg(c.startError ? QStringLiteral("failed-start") : QStringLiteral("placeholder")));
        // A click on the disabled switch changes nothing: no write reaches the update framework
        // and its setting stays on.
        click(toggle);
        EXPECT_FALSE(toggle->isOn());
        EXPECT_EQ(framework->automaticWrites, 0);
        EXPECT_TRUE(framework->automatic);

        // The check button raises an alert whose title is the start of the row's detail, so both
        // places say the same thing.
        click(child<TSecondaryButton>("checkUpdatesButton"));
        ASSERT_GE(alerts.count(), 1);
        EXPECT_TRUE(c.detail.startsWith(alerts.last().spec.title));
    }

    scene.reset();
    // A working updater: the switch is enabled, shows off, and its detail says no check has
    // happened yet.
    updater = makeUpdater(kUpdateKey);
    scene = std::make_unique<SettingsScene>(services());
    show();
    click(scene->tabButton(Tab::general));
    auto* toggle = child<SettingsSwitch>("autoUpdatesSwitch");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(child<SettingsRow>("autoUpdatesRow")->detail(), QString::fromUtf8(settings::kNotCheckedYet));
    // One click turns it on with exactly one write to the framework.
    click(toggle);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(framework->automaticWrites, 1);
    EXPECT_TRUE(framework->automatic);
}

// General has no Dock row in any form, and the keep-awake row keeps its promise only while an
// inhibitor is really held.
TEST_F(SettingsSceneTest, GeneralTabHasNoDockRowAndTheKeepAwakeRowSaysWhenNothingIsHeld)
{
    // No inhibitor can be had, so turning keep-awake on leaves nothing held.
    inhibitor.available = false;
    show();
    click(scene->tabButton(Tab::general));
    for (SettingsRow* row : scene->page(Tab::general)->findChildren<SettingsRow*>())
        EXPECT_FALSE(row->detail().contains(QStringLiteral("Dock"))) << row->detail().toStdString();
    for (ThemedLabel* label : scene->page(Tab::general)->findChildren<ThemedLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("Keep in Dock"));
    EXPECT_EQ(scene->findChild<SettingsSwitch*>(QStringLiteral("dockSwitch")), nullptr);

    auto* row = child<SettingsRow>("keepAwakeRow");
    ASSERT_TRUE(row);
    const QString promise = QStringLiteral(
        "Prevents idle sleep so notes run while you\u2019re away. Closing the lid on battery still sleeps.");
    EXPECT_EQ(row->detail(), promise);
    auto* toggle = child<SettingsSwitch>("keepAwakeSwitch");
    click(toggle); // off
    click(toggle); // on: nobody gives an inhibitor
    // With nobody answering, the row replaces its promise with the warning.
    EXPECT_EQ(row->detail(), QStringLiteral("No power manager answered; this computer may still sleep."));
    testing::saveScreenshot(*scene, kArea, QStringLiteral("settings-general-no-power-manager"));
    click(toggle); // off: nothing is promised
    EXPECT_EQ(row->detail(), promise);
    // With an inhibitor available again, turning keep-awake on keeps the promise text.
    inhibitor.available = true;
    click(toggle);
    EXPECT_EQ(row->detail(), promise);
}

// Advanced shows the hot key from QuickSend, the log folder with the home folder written as ~, and
// buttons that show folders and reset onboarding without leaving the tab.
TEST_F(SettingsSceneTest, AdvancedTabShowsTheHotKeyAndTheLogFolder)
{
    show();
    click(scene->tabButton(Tab::advanced));
    EXPECT_EQ(child<ThemedLabel>("hotKeyChip")->text(), QString::fromLatin1(QuickSend::hotKeyText));
    SettingsRow* logs = rowOf(child<TSecondaryButton>("openLogs"));
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->detail(), QStringLiteral("~/.local/state/Tovi"));
    click(child<TSecondaryButton>("openLogs"));
    click(child<TSecondaryButton>("revealNotes"));
    // Each of the two buttons asks the desktop to show one folder.
    EXPECT_EQ(desktop.shownFolders.size(), 2);
    config.setHasCompletedOnboarding(true);
    click(child<TSecondaryButton>("resetOnboarding"));
    EXPECT_FALSE(config.hasCompletedOnboarding());
    // Resetting onboarding does not switch tabs.
    EXPECT_EQ(scene->model().tab(), Tab::advanced);
}

// The hot-key row reads QuickSend's registration result and changes when a later registration
// succeeds.
TEST_F(SettingsSceneTest, HotKeyRowSaysWhenTheKeyIsNotAvailableAndWhatToUseInstead)
{
    HttpClient http;
    testing::FakeDaemonEndpoint endpoint;
    testing::FakeHotKeyPort hotKeys;
    // The fake port answers the registration with kBadAccess, which the row reports as held by
    // another program.
    hotKeys.status = HotKeyPort::kBadAccess;
    NotificationCenter notifications;
    AppEvents events{notifications};
    QuickSend quickSend(http, endpoint, hotKeys, events);
    quickSend.registerHotkey();

    SettingsSceneModel::Services withQuickSend = services();
    // Only the Quick Send entry differs from the fixture's services.
    withQuickSend.quickSend = &quickSend;
    scene = std::make_unique<SettingsScene>(withQuickSend);
    show();
    click(scene->tabButton(Tab::advanced));
    SettingsRow* row = child<SettingsRow>("hotKeyRow");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->detail(), QStringLiteral("Not available: another program holds it. Use Quick Send from the window."));

    // Status 0 lets the next registration succeed; the row updates without a new show.
    hotKeys.status = 0;
    quickSend.registerHotkey();
    EXPECT_EQ(row->detail(), QStringLiteral("Global. Customization ships in a later release."));
    // The scene points at the local QuickSend, so it goes first, before the locals are destroyed
    // at the end of the test.
    scene.reset();
}

} // namespace
} // namespace tovi::app
