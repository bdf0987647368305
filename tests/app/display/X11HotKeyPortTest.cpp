// The X11 hot key on a real X server (xvfb-run, label "display"): a Super+Alt+T press typed by
// xdotool posts one quick-send open request with NumLock off and on, other keys none; a key
// another client holds is refused with BadAccess; destroying the port releases the grab.
#include "linux/X11HotKeyPort.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "support/Patience.hpp"
#include "support/app/FakeDaemonEndpoint.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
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

// Marks a point in the order of the X server's events. xdotool renames a window of this process
// after typing its keys, in the same run: the server makes the events of one client's requests in
// order and hands them to this process in that order, so once the rename has arrived every key
// event the typing caused has been through the native event filters, and the port has queued its
// press. "No (further) request" is then shown without waiting real time.
class XEventMarker final : public QAbstractNativeEventFilter {
public:
    XEventMarker()
    {
        m_window.winId(); // a native window, never shown
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~XEventMarker() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    // Runs xdotool with `arguments` followed by the rename, and returns once the rename is here
    // and the presses queued before it have been delivered.
    void xdotoolThenMark(QStringList arguments)
    {
        const int before = m_renames;
        arguments << QStringLiteral("set_window") << QStringLiteral("--name")
                  << QStringLiteral("tovi-marker-%1").arg(before + 1) << QString::number(m_window.winId());
        xdotool(arguments);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_renames > before; }, tovi::testing::kPatienceMs));
        QCoreApplication::sendPostedEvents();
    }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == m_window.winId() && property->atom == XCB_ATOM_WM_NAME)
            ++m_renames;
        return false;
    }

    QWidget m_window;
    int m_renames = 0;
};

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
    XEventMarker marker;
    model.registerHotkey();
    model.registerHotkey(); // registering again leaves one grab: one press, one request

    marker.xdotoolThenMark({"key", "super+alt+t"});
    EXPECT_EQ(opened.count(), 1);

    marker.xdotoolThenMark({"key", "Num_Lock", "key", "super+alt+t", "key", "Num_Lock"});
    EXPECT_EQ(opened.count(), 2);

    // Neither another key with the binding's modifiers nor the key without Super is the binding.
    marker.xdotoolThenMark({"key", "super+alt+y", "key", "alt+t"});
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
