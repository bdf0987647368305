// The X11 hot key on a real X server (xvfb-run, label "display"): a Super+Alt+T press typed by
// xdotool posts one quick-send open request with NumLock off and on; a key another client holds
// is refused with BadAccess; destroying the port releases the grab.
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "linux/X11HotKeyPort.hpp"
#include "support/Patience.hpp"
#include "support/app/FakeDaemonEndpoint.hpp"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace tovi::app {
namespace {

void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(tovi::testing::kPatienceMs));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Another X client, on a connection of its own.
class OtherClient {
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~OtherClient() { xcb_disconnect(m_connection); }

    // Grabs Super+Alt+<keycode> (no lock keys); the X error code, 0 when granted.
    int grab(std::uint8_t keycode)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, root, XCB_MOD_MASK_4 | XCB_MOD_MASK_1,
                                                              keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        const int code = error ? error->error_code : 0;
        std::free(error);
        return code;
    }
    // The keycode that types "t".
    std::uint8_t keycodeOfT()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        std::uint8_t found = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count && !found; ++i)
                if (syms[i * reply->keysyms_per_keycode] == XK_t)
                    found = static_cast<std::uint8_t>(setup->min_keycode + i);
            std::free(reply);
        }
        return found;
    }

private:
    xcb_connection_t* m_connection;
};

class X11HotKeyPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    }

    HttpClient m_http;
    testing::FakeDaemonEndpoint m_endpoint;
    NotificationCenter m_notifications;
    AppEvents m_events{m_notifications};
};

TEST_F(X11HotKeyPortTest, PressPostsOneOpenRequestWithNumLockOffAndOn)
{
    X11HotKeyPort port(X11HotKeyPort::Session::notWayland);
    QuickSend model(m_http, m_endpoint, port, m_events);
    QSignalSpy opened(&m_events, &AppEvents::quickSendOpenRequested);
    model.registerHotkey();
    model.registerHotkey(); // registering again leaves one grab: one press, one request

    xdotool({"key", "super+alt+t"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() >= 1; }, tovi::testing::kPatienceMs));
    // The presses come from another X client through the X server, and every press of the
    // binding has the same effect: no later event tells that a second request (or one for a
    // key that is not the binding) will not come, so these checks wait real time.
    QTest::qWait(200);
    EXPECT_EQ(opened.count(), 1);

    xdotool({"key", "Num_Lock"});
    xdotool({"key", "super+alt+t"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() >= 2; }, tovi::testing::kPatienceMs));
    xdotool({"key", "Num_Lock"});
    QTest::qWait(200);
    EXPECT_EQ(opened.count(), 2);

    xdotool({"key", "super+alt+y"});
    xdotool({"key", "alt+t"});
    QTest::qWait(300);
    EXPECT_EQ(opened.count(), 2);
}

TEST_F(X11HotKeyPortTest, KeyHeldByAnotherClientIsRefusedWithBadAccess)
{
    OtherClient other;
    ASSERT_EQ(other.grab(other.keycodeOfT()), 0);
    X11HotKeyPort port(X11HotKeyPort::Session::notWayland);
    QuickSend model(m_http, m_endpoint, port, m_events);
    model.registerHotkey();
    EXPECT_EQ(model.hotKeyState().registration, HotKeyState::Registration::unavailable);
    EXPECT_EQ(model.hotKeyState().reason, QStringLiteral("another program holds it"));
}

TEST_F(X11HotKeyPortTest, DestroyingThePortReleasesTheGrab)
{
    OtherClient other;
    const std::uint8_t keycode = other.keycodeOfT();
    {
        X11HotKeyPort port(X11HotKeyPort::Session::notWayland);
        ASSERT_EQ(port.registerHotKey([] {}), 0);
        EXPECT_EQ(other.grab(keycode), 10);
    }
    EXPECT_EQ(other.grab(keycode), 0);
}

} // namespace
} // namespace tovi::app
