// The quick-send window over the real model: its fixed geometry and always-light canvas, the
// keys it takes (and those it leaves alone), the clipboard pre-fill, the picker, and against the
// daemon's real server with the fake tool: the answer streaming in, the tool chip, errors,
// Escape mid-run, closing by the title bar and reopening.
#include "widgets/quicksend/QuickSendWindow.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "store/NoteStore.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/app/FakeDaemonEndpoint.hpp"
#include "support/app/FakeHotKeyPort.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/QuickSendServer.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/quicksend/QuickSendPrimaryButton.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;
constexpr int kWaitMs = tovi::testing::kPatienceMs;
// The area name under which this file's screenshots are saved.
const QString kArea = QStringLiteral("settings");

class QuickSendWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The window goes first because it was built over *m_model; the appearance is set back to
        // light because several tests switch it to dark.
        m_window.reset();
        m_model.reset();
        m_server.reset();
        m_env.reset();
        ThemeScope::setProcessAppearance(QStringLiteral("light"));
    }

    // Replaces any earlier model, which gives a test a clean draft and no error.
    void makeModel() { m_model = std::make_unique<QuickSend>(m_http, m_endpoint, m_hotKeys, m_events); }

    void startServer()
    {
        m_server = testing::startQuickSendServer(m_dir.path(), m_env);
        m_endpoint.endpoint = DaemonEndpoint{m_server->port(), QString::fromStdString(m_server->token())};
    }

    // Model and window are made only if missing, so hiding and calling open() again shows the same
    // window rather than a new one.
    QuickSendWindow& open()
    {
        if (!m_model)
            makeModel();
        if (!m_window)
            m_window = std::make_unique<QuickSendWindow>(*m_model);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return *m_window;
    }
    // Valid only while the window is open: after a title-bar close the content is null.
    QuickSendContent& content() { return *m_window->content(); }
    bool waitUntilDone()
    {
        return QTest::qWaitFor([&] { return !m_model->isStreaming(); }, kWaitMs);
    }

    tovi::testing::TempDir m_dir;
    std::unique_ptr<tovi::testing::ScopedEnv> m_env;
    std::unique_ptr<tovi::testing::TestServer> m_server;
    HttpClient m_http;
    testing::FakeDaemonEndpoint m_endpoint;
    testing::FakeHotKeyPort m_hotKeys;
    NotificationCenter m_notifications;
    AppEvents m_events{m_notifications};
    std::unique_ptr<QuickSend> m_model;
    std::unique_ptr<QuickSendWindow> m_window;
};

TEST_F(QuickSendWindowTest, FixedGeometryAndAlwaysLightCanvas)
{
    // Dark is set first, so the light canvas check below proves the window ignores it.
    ThemeScope::setProcessAppearance(QStringLiteral("dark"));
    QuickSendWindow& window = open();
    EXPECT_EQ(window.size(), QSize(540, 480));
    EXPECT_EQ(content().editor()->parentWidget()->height(), 120);
    EXPECT_LE(content().picker()->width(), 200);
    EXPECT_TRUE(content().promptPlaceholder()->isVisible());
    EXPECT_TRUE(content().responsePlaceholder()->isVisible());
    // Send is disabled while the draft is empty.
    EXPECT_FALSE(content().sendButton()->isEnabled());
    EXPECT_TRUE(content().editor()->hasFocus());
    const QImage image = window.grab().toImage();
    // A pixel near the corner shows the fixed light canvas colour.
    EXPECT_EQ(image.pixelColor(5, 5).name(), QStringLiteral("#fcf8f5"));
    testing::saveScreenshot(window, kArea, QStringLiteral("quicksend-idle"));
}

TEST_F(QuickSendWindowTest, KeysTheWindowTakesAndThoseItLeaves)
{
    // No daemon: a send that happens shows the "not running" text, so every send is visible.
    const QString notRunning = QString::fromUtf8(QuickSend::kNoDaemonText);
    struct Case {
        const char* name;
        QString draft;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool wantSend;
        bool wantOpen;
        QString wantDraft;
    };
    const Case kCases[] = {
        {"Escape", QStringLiteral("a"), Qt::Key_Escape, Qt::NoModifier, false, false, QStringLiteral("a")},
        {"Shift+Escape", QStringLiteral("a"), Qt::Key_Escape, Qt::ShiftModifier, false, false, QStringLiteral("a")},
        {"Ctrl+Return", QStringLiteral("a"), Qt::Key_Return, Qt::ControlModifier, true, true, QStringLiteral("a")},
        {"Ctrl+Shift+Return", QStringLiteral("a"), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true, true,
         QStringLiteral("a")},
        {"Return", QStringLiteral("a"), Qt::Key_Return, Qt::NoModifier, false, true, QStringLiteral("a\n")},
        {"keypad Enter", QStringLiteral("a"), Qt::Key_Enter, Qt::KeypadModifier, false, true, QStringLiteral("a\n")},
        {"Ctrl+Return, blank draft", QStringLiteral(" \n "), Qt::Key_Return, Qt::ControlModifier, false, true,
         QStringLiteral(" \n ")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh model and window, so no draft, error or visibility carries
        // over; the draft is set before open() so the editor loads it.
        makeModel();
        m_window.reset();
        m_model->setPromptDraft(c.draft);
        open();
        QPlainTextEdit* editor = content().editor();
        // With the cursor at the end, a passed Return appends a newline: "a" becomes "a\n".
        editor->moveCursor(QTextCursor::End);
        QTest::keyClick(editor, Qt::Key(c.key), c.modifiers);
        QApplication::processEvents();
        // Escape closes the window and keeps the draft; Ctrl+Return on a blank draft neither sends
        // nor closes.
        EXPECT_EQ(m_model->transportError() == notRunning, c.wantSend);
        EXPECT_EQ(m_window->isVisible(), c.wantOpen);
        EXPECT_EQ(m_model->promptDraft(), c.wantDraft);
    }
}

TEST_F(QuickSendWindowTest, KeysOfOtherWindowsPassUntouched)
{
    makeModel();
    m_model->setPromptDraft(QStringLiteral("ready"));
    open();
    // A separate top-level window: keys typed there must neither close the quick-send window nor
    // send.
    QWidget other;
    auto* otherEditor = new QPlainTextEdit(&other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::keyClick(otherEditor, Qt::Key_Escape);
    QTest::keyClick(otherEditor, Qt::Key_Return, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(m_model->transportError().has_value());
}

TEST_F(QuickSendWindowTest, PrefillReplacesTheDraftOnlyWithText)
{
    open();
    m_model->setPromptDraft(QStringLiteral("old"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("  new\nprompt "));
    content().prefillFromClipboard();
    EXPECT_EQ(m_model->promptDraft(), QStringLiteral("  new\nprompt "));
    EXPECT_EQ(content().editor()->toPlainText(), QStringLiteral("  new\nprompt "));

    // Empty text and then an image on the clipboard must both leave the draft from the first
    // pre-fill.
    clipboard->setText(QString());
    content().prefillFromClipboard();
    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    // The clipboard takes ownership of the MIME data, so it is not deleted here.
    clipboard->setMimeData(image);
    content().prefillFromClipboard();
    EXPECT_EQ(m_model->promptDraft(), QStringLiteral("  new\nprompt "));
}

TEST_F(QuickSendWindowTest, PickerPopupStaysLightOnADarkDesktop)
{
    // The desktop palette is saved so it can be restored at the end; the dark palette set next
    // would otherwise leak into later tests.
    const QPalette desktop = QApplication::palette();
    ThemeScope::setProcessAppearance(QStringLiteral("dark"));
    QApplication::setPalette(Theme::palette(ColorScheme::dark));
    open();
    QComboBox* picker = content().picker();
    picker->showPopup();
    QWidget* popup = picker->view()->window();
    ASSERT_TRUE(popup->isVisible());
    const QPalette light = Theme::palette(ColorScheme::light);
    EXPECT_EQ(popup->palette().color(QPalette::Window), light.color(QPalette::Window));
    EXPECT_EQ(picker->view()->palette().color(QPalette::Base), light.color(QPalette::Base));
    EXPECT_EQ(picker->view()->palette().color(QPalette::Text), light.color(QPalette::Text));
    EXPECT_EQ(ThemeScope::appearanceOf(picker->view()), QStringLiteral("light"));
    picker->hidePopup();
    QApplication::setPalette(desktop);
}

TEST_F(QuickSendWindowTest, FitsWithDefaultAndLargerFonts)
{
    for (double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Fonts stay scaled while this object lives, one scale per pass.
        testing::ScaledFonts fonts(scale);
        // The window is rebuilt for each scale and reused for both appearances; an empty
        // clippedText list means no visible text is cut off.
        m_window.reset();
        for (const char* appearance : {"light", "dark"}) {
            ThemeScope::setProcessAppearance(QString::fromLatin1(appearance)); // the window stays light
            QuickSendWindow& window = open();
            EXPECT_EQ(window.size(), QSize(540, 480));
            EXPECT_EQ(testing::clippedText(window), QStringList()) << appearance;
            testing::saveScreenshot(
                window.grab().toImage(), QStringLiteral("fit"),
                QStringLiteral("quicksend-%1%2").arg(appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
        }
        m_window.reset();
    }
}

TEST_F(QuickSendWindowTest, PickerOffersAutoThenTheDaemonsProjects)
{
    // With no daemon the picker offers only Auto.
    open();
    EXPECT_EQ(content().picker()->count(), 1);
    EXPECT_EQ(content().picker()->itemText(0), QStringLiteral("Auto"));
    m_window->hide();

    startServer();
    // 3 items: Auto, the separator, then "shop".
    open(); // a fresh content refreshes the projects once
    ASSERT_TRUE(QTest::qWaitFor([&] { return content().picker()->count() == 3; }, kWaitMs));
    QComboBox* picker = content().picker();
    EXPECT_EQ(picker->itemText(2), QStringLiteral("shop"));
    picker->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt reserves for user choices, so it is
    // emitted here to reach the model.
    Q_EMIT picker->activated(2);
    EXPECT_EQ(m_model->selectedProjectPath(), QString::fromStdString((m_dir / "roots" / "shop").string()));
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    // Choosing Auto clears the selected path to nullopt.
    EXPECT_EQ(m_model->selectedProjectPath(), std::nullopt);
}

TEST_F(QuickSendWindowTest, AnswerStreamsInWithTheToolChipAndStaysScrolledToTheEnd)
{
    startServer();
    open();
    std::vector<bool> atEnd;
    // Checked once the view has taken the change (appends land when the event loop turns).
    QObject::connect(m_model.get(), &QuickSend::responseChanged, m_window.get(), [&] {
        // Queued, so each check runs after the view has taken the change, not inside the signal.
        QMetaObject::invokeMethod(
            m_window.get(),
            [&] {
                const QScrollBar* bar = content().responseView()->verticalScrollBar();
                atEnd.push_back(bar->value() == bar->maximum());
            },
            Qt::QueuedConnection);
    });
    // Long lines so the answer needs scrolling.
    const QString draft = QStringLiteral("  look two-texts tool-twice  \n");
    m_model->setPromptDraft(draft);
    // Ctrl+Return sends the draft, which shows that the window's key route reaches the model.
    QTest::keyClick(content().editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(m_model->isStreaming());
    EXPECT_FALSE(content().sendButton()->isEnabled());
    EXPECT_TRUE(content().spinner()->isVisible());
    EXPECT_FALSE(content().responsePlaceholder()->isVisible());
    testing::saveScreenshot(*m_window, kArea, QStringLiteral("quicksend-streaming"));
    ASSERT_TRUE(waitUntilDone());
    // Runs the queued scroll checks still waiting.
    QApplication::processEvents();

    EXPECT_EQ(content().responseView()->toPlainText(), QStringLiteral("Looking at it.First. Second. All done here."));
    EXPECT_EQ(content().toolChip()->text(), QStringLiteral("3 tools used"));
    EXPECT_TRUE(content().toolChip()->isVisible());
    EXPECT_FALSE(atEnd.empty());
    for (bool end : atEnd)
        EXPECT_TRUE(end);
    // The draft stays untrimmed in the model and the editor, while the archived prompt was
    // trimmed.
    EXPECT_EQ(m_model->promptDraft(), draft);
    EXPECT_EQ(content().editor()->toPlainText(), draft);
    EXPECT_TRUE(testing::archivedPromptContains("look two-texts tool-twice"));
    EXPECT_FALSE(testing::archivedPromptContains("  look")); // sent trimmed
    EXPECT_TRUE(content().sendButton()->isEnabled());
    testing::saveScreenshot(*m_window, kArea, QStringLiteral("quicksend-answer"));
}

TEST_F(QuickSendWindowTest, WrongTokenShowsTheDaemonsStatusOnOneLine)
{
    startServer();
    m_endpoint.endpoint->token = QStringLiteral("wrong");
    // Dark appearance with an error: the error label shows the status, and the canvas below must
    // stay light.
    ThemeScope::setProcessAppearance(QStringLiteral("dark"));
    open();
    m_model->setPromptDraft(QStringLiteral("hello"));
    m_window->sendPrompt();
    ASSERT_TRUE(waitUntilDone());
    EXPECT_EQ(content().errorLabel()->text(), QStringLiteral("daemon returned HTTP 401"));
    EXPECT_TRUE(content().errorLabel()->isVisible());
    EXPECT_EQ(m_window->grab().toImage().pixelColor(5, 5).name(), QStringLiteral("#fcf8f5"));
    testing::saveScreenshot(*m_window, kArea, QStringLiteral("quicksend-error"));
}

TEST_F(QuickSendWindowTest, EscapeMidRunCancelsAndTheRunIsStillArchived)
{
    startServer();
    open();
    const fs::path gate = m_dir / "escape-gate";
    m_model->setPromptDraft(QStringLiteral("escape-marker gate:") + QString::fromStdString(gate.string()));
    m_window->sendPrompt();
    // The tool has started, so the run is still going for the keys below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(m_dir / "record.json"); }, kWaitMs));
    // While streaming, Ctrl+Return sends nothing (a send would restart the stream).
    QSignalSpy streaming(m_model.get(), &QuickSend::isStreamingChanged);
    QTest::keyClick(content().editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(streaming.count(), 0);
    EXPECT_TRUE(m_model->isStreaming());
    EXPECT_EQ(content().sendButton()->label(), QStringLiteral("Sending\u2026"));
    // Escape both closes the window and cancels the run, unlike a title-bar close.
    QTest::keyClick(content().editor(), Qt::Key_Escape);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_model->isStreaming());
    // Opening the gate lets the tool finish, so the daemon archives the cancelled run.
    tovi::testing::writeFile(gate, "");
    ASSERT_TRUE(QTest::qWaitFor([] { return testing::archivedPromptContains("escape-marker"); }, kWaitMs));
    // The project list asked for now comes back through the same client after anything the
    // stopped stream still had on its way.
    QSignalSpy listed(m_model.get(), &QuickSend::availableProjectsChanged);
    m_model->refreshProjects();
    ASSERT_TRUE(listed.wait(kWaitMs));
    EXPECT_FALSE(m_model->transportError().has_value());
}

TEST_F(QuickSendWindowTest, TitleBarCloseLeavesTheStreamRunningAndReopeningShowsIt)
{
    startServer();
    open();
    const fs::path gate = m_dir / "close-gate";
    m_model->setPromptDraft(QStringLiteral("close-marker gate:") + QString::fromStdString(gate.string()));
    m_window->sendPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(m_dir / "record.json"); }, kWaitMs));
    // A title-bar close drops the content, but the model keeps streaming.
    m_window->close();
    QApplication::processEvents();
    EXPECT_EQ(m_window->content(), nullptr);
    EXPECT_TRUE(m_model->isStreaming());
    tovi::testing::writeFile(gate, "");
    ASSERT_TRUE(waitUntilDone());
    // Reopening builds a new content from the model's state: the full answer, the one-tool chip
    // and the current draft.
    open();
    EXPECT_EQ(content().responseView()->toPlainText(), QStringLiteral("Looking at it.All done here."));
    EXPECT_EQ(content().toolChip()->text(), QStringLiteral("1 tool used"));
    EXPECT_EQ(content().editor()->toPlainText(), m_model->promptDraft());
}

} // namespace
} // namespace tovi::app
