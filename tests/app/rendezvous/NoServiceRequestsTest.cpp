// A base whose host is "invalid" or in the ".invalid" domain (the stock build's placeholder) names
// no service: no request of any sender is made for it, so its name is never looked up. The same
// calls against the loopback service do send, which shows the hooks see every request.
#include "app/rendezvous/RendezvousFixture.hpp"

#include "core/rendezvous/NotificationSender.hpp"
#include "core/rendezvous/TelemetrySender.hpp"

namespace tovi::app::testing {
namespace {

class NoServiceRequestsTest : public RendezvousFixture {
public:
    int made = 0; // requests the senders built, as their hooks saw them
    QStringList lines;

    void countRequests(RendezvousSender& sender)
    {
        sender.setRequestHookForTesting([this](HttpRequest&) { ++made; });
    }

    // A sender's reply is handed back on the client's own thread after the sender is gone: when it
    // made a request, waits until that reply has been handled, so it never writes into a fixture
    // that has ended.
    void awaitReply(std::uint64_t deliveredBefore)
    {
        if (made > 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return http.deliveredForTesting() > deliveredBefore; },
                                        ::tovi::testing::kPatienceMs));
        }
    }
};

TEST_F(NoServiceRequestsTest, NoSenderAsksABaseThatNamesNoService)
{
    using Send = std::function<void(NoServiceRequestsTest&, const RendezvousBaseProvider&)>;
    struct Sender {
        const char* name;
        bool registered; // the call needs a stored registration to send at all
        Send send;
    };
    const Sender kSenders[] = {
        {"registration", false,
         [](NoServiceRequestsTest& t, const RendezvousBaseProvider& base) {
             auto client = t.makeClient(base);
             t.run([&](auto done) { client->registerIfNeeded(QStringLiteral("Desk"), done); });
             t.made += int(t.sent.size());
             EXPECT_FALSE(client->lastError().has_value());
         }},
        {"URL push", true,
         [](NoServiceRequestsTest& t, const RendezvousBaseProvider& base) {
             auto client = t.makeClient(base);
             t.run([&](auto done) { client->pushURL(QStringLiteral("https://a.example"), QStringLiteral("Desk"), done); });
             t.made += int(t.sent.size());
         }},
        {"run notification", true,
         [](NoServiceRequestsTest& t, const RendezvousBaseProvider& base) {
             const std::uint64_t before = t.http.deliveredForTesting();
             {
                 NotificationSender notifier(t.defaults, t.http, base, [&t](const QString& line) { t.lines << line; });
                 t.countRequests(notifier);
                 notifier.notifyDispatchComplete(QStringLiteral("Note"), std::nullopt, 0, QStringLiteral("Desk"));
             }
             t.awaitReply(before);
         }},
        {"run telemetry", true,
         [](NoServiceRequestsTest& t, const RendezvousBaseProvider& base) {
             const std::uint64_t before = t.http.deliveredForTesting();
             {
                 TelemetrySender telemetry(t.defaults, t.http, base, [&t](const QString& line) { t.lines << line; });
                 t.countRequests(telemetry);
                 telemetry.record(10, true);
             }
             t.awaitReply(before);
         }},
    };
    const QString kNoService[] = {
        QStringLiteral("https://rendezvous.tovi.invalid"),
        QStringLiteral("https://rendezvous.tovi.INVALID./v1"),
        QStringLiteral("https://invalid"),
        QStringLiteral("http://127.0.0.1.invalid:8080"),
    };
    for (const Sender& sender : kSenders) {
        for (const QString& base : kNoService) {
            SCOPED_TRACE(std::string(sender.name) + " " + base.toStdString());
            defaults.remove(Rendezvous::kDeviceIdKey);
            defaults.remove(Rendezvous::kTokenKey);
            if (sender.registered)
                storeRegistration();
            defaults.set(Rendezvous::kUserIdKey, "user-1");
            made = 0;
            sent.clear();
            sender.send(*this, [base] { return base; });
            EXPECT_EQ(made, 0);
        }
    }

    // The control: the loopback service hears each of them.
    for (const Sender& sender : kSenders) {
        SCOPED_TRACE(std::string(sender.name) + " over loopback");
        service.clear();
        service.scriptRegisteredDevice();
        defaults.remove(Rendezvous::kDeviceIdKey);
        defaults.remove(Rendezvous::kTokenKey);
        if (sender.registered)
            storeRegistration();
        made = 0;
        sent.clear();
        sender.send(*this, [this] { return service.base(); });
        EXPECT_EQ(made, 1);
    }
}

TEST(RendezvousBaseRule, UrlBuildersGiveNothingForABaseThatNamesNoService)
{
    struct Case {
        const char* base;
        bool configured;
    };
    const Case kCases[] = {
        {"https://rendezvous.tovi.invalid", false}, {"https://x.invalid.", false}, {"https://invalid", false},
        {"https://invalid.example", true},          {"https://notinvalid", true},  {"http://127.0.0.1:9", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.base);
        const QString base = QString::fromLatin1(c.base);
        EXPECT_EQ(isRendezvousServiceConfigured(base), c.configured);
        EXPECT_EQ(rendezvousClientUrl(base, QStringLiteral("/api/devices")).has_value(), c.configured);
        EXPECT_EQ(rendezvousSenderUrl(base, QStringLiteral("/api/telemetry/run")).has_value(), c.configured);
    }
}

} // namespace
} // namespace tovi::app::testing
