/*
 * Checks the pure helpers behind the rendezvous client: picking the service base from an
 * environment value, building client and sender URLs from that base, reading the service's
 * Internet dates, and deriving the hardware id from a machine-id file. Each test feeds fixed
 * inputs and compares them with fixed outputs. Only the hardware-id tests touch the file system,
 * and they write into the sandbox root.
 */
#include "core/rendezvous/RendezvousBase.hpp"
#include "BuildConfig.hpp"
#include "core/rendezvous/HardwareId.hpp"
#include "core/rendezvous/RendezvousDate.hpp"

#include "support/TestEnvironment.hpp"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <fstream>

namespace tovi::app {
namespace {

TEST(RendezvousBase, EmptyEnvironmentValueMeansTheDefault)
{
    // A null QString gives the default base; a value that is set comes back unchanged.
    EXPECT_EQ(rendezvousBaseFrom(QString()), defaultRendezvousBase());
    EXPECT_EQ(rendezvousBaseFrom(QStringLiteral("https://r.example")), QStringLiteral("https://r.example"));
    // The default is the build-time macro, so changing the build setting changes this expectation
    // with it.
    EXPECT_EQ(defaultRendezvousBase(), QStringLiteral(TOVI_RENDEZVOUS_DEFAULT_BASE));
}

// The client builder appends the path to the base text as it stands, so a base path is kept and a
// trailing slash gives "//". The sender builder resolves the absolute path against the base, so
// any base path is dropped. Plain http passes only for the loopback hosts listed, while a private
// address, another scheme, unparsable text, a missing host or the .invalid placeholder give no URL
// from either builder.
TEST(RendezvousBase, ClientAppendsAndSendersResolve)
{
    struct Case {
        const char* name;
        const char* base;
        const char* client; // "" when refused
        const char* sender;
    };
    const Case kCases[] = {
        {"https host", "https://r.example", "https://r.example/api/devices", "https://r.example/api/notifications/send"},
        {"base with a path", "https://r.example/v2", "https://r.example/v2/api/devices",
         "https://r.example/api/notifications/send"},
        {"trailing slash doubles", "https://r.example/", "https://r.example//api/devices",
         "https://r.example/api/notifications/send"},
        {"http loopback", "http://127.0.0.1:8080", "http://127.0.0.1:8080/api/devices",
         "http://127.0.0.1:8080/api/notifications/send"},
        {"http localhost", "http://localhost:81", "http://localhost:81/api/devices",
         "http://localhost:81/api/notifications/send"},
        {"http elsewhere", "http://r.example", "", ""},
        {"http private network", "http://192.168.1.2:80", "", ""},
        {"other scheme", "ftp://r.example", "", ""},
        {"garbage", "not a url", "", ""},
        {"host missing", "https://", "", ""},
        {"the stock placeholder names no service", "https://rendezvous.tovi.invalid", "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto client = rendezvousClientUrl(QString::fromUtf8(c.base), QStringLiteral("/api/devices"));
        const auto sender = rendezvousSenderUrl(QString::fromUtf8(c.base), QStringLiteral("/api/notifications/send"));
        // A refused build compares as an empty string, matching the "" columns of the table.
        EXPECT_EQ(client ? client->toString() : QString(), QString::fromUtf8(c.client));
        EXPECT_EQ(sender ? sender->toString() : QString(), QString::fromUtf8(c.sender));
    }
}

// Offsets are folded into UTC. Both 12:20:30+02:00 and 05:50:30.5-04:30 land on 10:20:30Z, the
// second one plus 500 ms. Fractions keep only milliseconds, so .1 becomes 100 ms and .123456789 is
// cut to 123 ms, and lower-case t and z are accepted.
TEST(RendezvousDate, ReadsInternetDatesWithAnyOffset)
{
    const QDateTime base(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    struct Case {
        const char* text;
        std::optional<QDateTime> want;
    };
    // Refused inputs: a date with no time, a time with no offset, a day that does not exist, hour
    // 25, a 24-hour offset, non-ASCII digits and empty text.
    const Case kCases[] = {
        {"2024-03-05T10:20:30Z", base},
        {"2024-03-05T10:20:30.250Z", base.addMSecs(250)},
        {"2024-03-05T10:20:30.1Z", base.addMSecs(100)},
        {"2024-03-05t10:20:30z", base},
        {"2024-03-05T10:20:30.123456789Z", base.addMSecs(123)},
        {"2024-03-05T12:20:30+02:00", base},
        {"2024-03-05T05:50:30.5-04:30", base.addMSecs(500)},
        {"2024-03-05", std::nullopt},
        {"2024-03-05T10:20:30", std::nullopt},
        {"2024-02-30T10:20:30Z", std::nullopt},
        {"2024-03-05T25:20:30Z", std::nullopt},
        {"2024-03-05T10:20:30+24:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"٢٠٢٤-03-05T10:20:30Z", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseRendezvousDate(QString::fromUtf8(c.text)), c.want);
    }
}

// Computed apart: printf %s tovi.rendezvous.hardware-id.v1 | openssl dgst -sha256 -hmac 0123456789abcdef0123456789abcdef
constexpr const char* kVectorHardwareId = "be5cb8bdb4699fb1d2f3176da68f08d27f02172d895c8041dbb8f165abc998a3";

// The file has spaces around the id and a second line. Matching the vector shows that only the
// first line, trimmed, is used. Sixty-four characters is the hex form of a 32-byte SHA-256 digest.
TEST(HardwareId, KeyedByTheMachineIdOverTheApplicationId)
{
    const auto file = tovi::testing::sandboxRoot() / "machine-id";
    std::ofstream(file) << "  0123456789abcdef0123456789abcdef \nsecond line\n";
    const auto id = hardwareId(file);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, QString::fromLatin1(kVectorHardwareId));
    EXPECT_EQ(id->size(), 64);
}

// A missing file and a file holding only a newline both give no id.
TEST(HardwareId, MissingOrEmptyFileGivesNone)
{
    EXPECT_FALSE(hardwareId(tovi::testing::sandboxRoot() / "no-machine-id"));
    const auto empty = tovi::testing::sandboxRoot() / "empty-machine-id";
    std::ofstream(empty) << "\n";
    EXPECT_FALSE(hardwareId(empty));
}

} // namespace
} // namespace tovi::app
