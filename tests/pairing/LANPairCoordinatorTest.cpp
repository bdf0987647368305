/*
 * Drives LANPairCoordinator through a hand-moved clock and a recording approver to pin down the
 * life of a pairing request. newRequest admits a request and asks the approver, approve or reject
 * settles it once, state() reads it and decides expiry, and clean-up drops entries after a grace.
 * Other tests cover the caps on waiting requests, overall and per peer, the cleaned phone name the
 * approver sees, and auto-approval by bearer token. Each fixture request gets a fresh peer address
 * from nextPeer, so the per-peer cap only bites where a test wants it.
 */
#include "pairing/LANPairCoordinator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using tovi::LANPairApprovalPayload;
using tovi::LANPairApprover;
using tovi::LANPairCoordinator;
using tovi::LANPairState;

namespace {

// A clock the tests move by hand through now; it starts 1000 hours past the clock's zero point.
struct FakeClock {
    LANPairCoordinator::Clock::time_point now = LANPairCoordinator::Clock::time_point{} + 1000h;
    LANPairCoordinator::Now function()
    {
        // The lambda captures this, so the FakeClock must outlive any coordinator given this
        // function.
        return [this] { return now; };
    }
};

// Records each approval request in calls and then, if answer is set, calls it synchronously with
// the id, so a test can answer from inside newRequest.
class RecordingApprover : public LANPairApprover {
public:
    struct Call {
        std::string id;
        std::string phoneName;
        std::string peerAddress;
    };
    void requestLANPairApproval(const std::string& id, const std::string& phoneName,
                                const std::string& peerAddress) override
    {
        calls.push_back({id, phoneName, peerAddress});
        if (answer)
            answer(id);
    }
    std::vector<Call> calls;
    std::function<void(const std::string&)> answer;
};

// A new phone address for each request, so the per-peer cap stays out of tests about other things.
std::string nextPeer()
{
    static int last = 0;
    ++last;
    return "10.0." + std::to_string(last / 250) + "." + std::to_string(last % 250 + 1);
}

// The one payload approvals use; tests compare whole ready states against it.
const LANPairApprovalPayload kPayload{"http://192.168.1.5:9876", "tok", "studio", std::string("dev-1")};

// True only for exactly 32 characters, each a digit or a lowercase a to f.
bool isLowerHex32(const std::string& id)
{
    if (id.size() != 32)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

class LANPairCoordinatorTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Members are built in declaration order, so clock exists before the coordinator captures it
    // and is destroyed after it.
    LANPairCoordinator coordinator{clock.function()};
    std::shared_ptr<RecordingApprover> approver = std::make_shared<RecordingApprover>();

    // Runs before each test body, so every fixture request reaches approver.
    void SetUp() override { coordinator.setApprover(approver); }

    // EXPECT rather than ASSERT reports a refused request but lets the test go on with an empty
    // id, which state() treats as unknown.
    std::string request(const std::string& name = "Pixel")
    {
        auto id = coordinator.newRequest(name, std::nullopt, nextPeer());
        EXPECT_TRUE(id.has_value());
        return id.value_or("");
    }
};

TEST_F(LANPairCoordinatorTest, NewRequest_IsPendingAndAsksTheApprover)
{
    const std::string id = request("Ana's iPhone");
    EXPECT_TRUE(isLowerHex32(id)) << id;
    ASSERT_EQ(approver->calls.size(), 1u);
    EXPECT_EQ(approver->calls[0].id, id);
    EXPECT_EQ(approver->calls[0].phoneName, "Ana's iPhone");
    EXPECT_EQ(coordinator.state(id), LANPairState::pending());
    // A second request gets a different id.
    EXPECT_NE(request(), id);
}

TEST_F(LANPairCoordinatorTest, Approve_MakesReadyOnceAndStaysReady)
{
    const std::string id = request();
    coordinator.approve(id, kPayload);
    EXPECT_EQ(coordinator.state(id), LANPairState::ready(kPayload));

    // Once ready, neither reject nor a second approve changes the state, and reading it twice
    // shows state() does not consume it.
    coordinator.reject(id);
    coordinator.approve(id, LANPairApprovalPayload{"other", "other", "other"});
    clock.now += 4min; // past its lifetime, within the grace
    EXPECT_EQ(coordinator.state(id), LANPairState::ready(kPayload));
    EXPECT_EQ(coordinator.state(id), LANPairState::ready(kPayload));
}

TEST_F(LANPairCoordinatorTest, Reject_IsFinal)
{
    const std::string id = request();
    coordinator.reject(id);
    coordinator.approve(id, kPayload);
    EXPECT_EQ(coordinator.state(id), LANPairState::rejected());
}

TEST_F(LANPairCoordinatorTest, AnswersForUnknownIdsAreIgnored)
{
    coordinator.approve("0123456789abcdef0123456789abcdef", kPayload);
    coordinator.reject("nope");
    EXPECT_EQ(coordinator.state("0123456789abcdef0123456789abcdef"), std::nullopt);
    EXPECT_EQ(coordinator.state(""), std::nullopt);
}

TEST_F(LANPairCoordinatorTest, PendingExpiresOnlyWhenReadAfterItsLifetime)
{
    const std::string id = request();
    clock.now += LANPairCoordinator::defaultTTL;
    EXPECT_EQ(coordinator.state(id), LANPairState::pending()); // not yet strictly past

    clock.now += 1ms;
    EXPECT_EQ(coordinator.state(id), LANPairState::expired());
    // Once state() has reported expired, a late approve is ignored; in the next test the approval
    // comes before any read.
    coordinator.approve(id, kPayload);
    EXPECT_EQ(coordinator.state(id), LANPairState::expired());
}

TEST_F(LANPairCoordinatorTest, LateApprovalBeforeTheNextPollStillCounts)
{
    const std::string id = request();
    // 90 s is past the 60 s lifetime, but no state() read has marked the request expired yet, so
    // the approve still lands.
    clock.now += 90s;
    coordinator.approve(id, kPayload);
    EXPECT_EQ(coordinator.state(id), LANPairState::ready(kPayload));
}

TEST_F(LANPairCoordinatorTest, ApproverMayAnswerFromInsideTheRequest)
{
    // The answer re-enters the coordinator during newRequest, before the id has been returned to
    // the caller.
    approver->answer = [this](const std::string& id) { coordinator.approve(id, kPayload); };
    const std::string id = request();
    EXPECT_EQ(coordinator.state(id), LANPairState::ready(kPayload));
}

// Without setApprover nobody is asked; the request is still admitted and expires after 60 s like
// any other.
TEST(LANPairCoordinatorApprover, WithoutApproverTheRequestWaitsAndExpires)
{
    FakeClock clock;
    LANPairCoordinator coordinator{clock.function()};
    auto id = coordinator.newRequest("Pixel", std::nullopt, nextPeer());
    ASSERT_TRUE(id);
    EXPECT_EQ(coordinator.state(*id), LANPairState::pending());
    clock.now += 61s;
    EXPECT_EQ(coordinator.state(*id), LANPairState::expired());
}

TEST(LANPairCoordinatorApprover, IsHeldWeakly)
{
    FakeClock clock;
    LANPairCoordinator coordinator{clock.function()};
    auto approver = std::make_shared<RecordingApprover>();
    std::weak_ptr<RecordingApprover> watch = approver;
    coordinator.setApprover(approver);
    ASSERT_TRUE(coordinator.newRequest("first", std::nullopt, nextPeer()));
    EXPECT_EQ(approver->calls.size(), 1u);

    // After the only owner lets go, a new request is still admitted and left pending rather than
    // failing on the dead approver.
    approver.reset();
    EXPECT_TRUE(watch.expired()); // the coordinator kept no strong reference
    auto id = coordinator.newRequest("second", std::nullopt, nextPeer());
    ASSERT_TRUE(id);
    EXPECT_EQ(coordinator.state(*id), LANPairState::pending());
}

TEST_F(LANPairCoordinatorTest, AtMostSixteenRequestsWaitAtOnce)
{
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < LANPairCoordinator::kMaxWaiting; ++i)
        ids.push_back(request());
    // The refused request never reaches the approver: calls stays at kMaxWaiting.
    EXPECT_EQ(coordinator.newRequest("one too many", std::nullopt, nextPeer()), std::nullopt);
    EXPECT_EQ(approver->calls.size(), LANPairCoordinator::kMaxWaiting);

    // An answer frees a place.
    coordinator.reject(ids[0]);
    auto freed = coordinator.newRequest("after reject", std::nullopt, nextPeer());
    ASSERT_TRUE(freed);
    EXPECT_EQ(coordinator.newRequest("full again", std::nullopt, nextPeer()), std::nullopt);

    // Requests past their lifetime no longer count, even before anyone reads them.
    clock.now += 61s;
    // 61 s puts every remaining entry past its lifetime, so newRequest finds room without a read
    // first; ids[1] then reads as expired, not dropped, because the grace has not run out.
    EXPECT_TRUE(coordinator.newRequest("later", std::nullopt, nextPeer()));
    EXPECT_EQ(coordinator.state(ids[1]), LANPairState::expired());
}

TEST_F(LANPairCoordinatorTest, EntriesGoAfterTheGraceFollowingTheirExpiry)
{
    const std::string answered = request();
    coordinator.approve(answered, kPayload);
    const std::string expired = request();
    const std::string neverRead = request();
    clock.now += 61s;
    EXPECT_EQ(coordinator.state(expired), LANPairState::expired());

    // Expiry was at +60 s; the grace runs 300 s beyond it.
    clock.now = clock.now - 61s + LANPairCoordinator::defaultTTL + LANPairCoordinator::kCleanupGrace;
    // At exactly this instant nothing is dropped; removal needs the clock strictly past the grace.
    EXPECT_EQ(coordinator.state(answered), LANPairState::ready(kPayload));
    EXPECT_EQ(coordinator.state(expired), LANPairState::expired());

    clock.now += 1s;
    ASSERT_TRUE(coordinator.newRequest("new", std::nullopt, nextPeer())); // clean-up runs as requests come in
    EXPECT_EQ(coordinator.state(answered), std::nullopt);
    EXPECT_EQ(coordinator.state(expired), std::nullopt);
    // The pending entry that was never read goes too, so clean-up does not depend on state()
    // having marked it expired.
    EXPECT_EQ(coordinator.state(neverRead), std::nullopt);
}

TEST_F(LANPairCoordinatorTest, ExplicitCleanupKeepsYoungEntries)
{
    const std::string id = request();
    // cleanup() can also be called directly; a fresh pending entry survives it.
    coordinator.cleanup();
    EXPECT_EQ(coordinator.state(id), LANPairState::pending());
}

TEST(LANPairCoordinatorPhoneName, ControlsAndLineBreaksGoAndLengthIsCapped)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // one cluster, two code points
    std::string sixtyFiveFlags;
    std::string sixtyFourFlags;
    // Builds 65 and 64 copies of the two-code-point cluster, 8 bytes each, so the cap must count
    // clusters, not bytes or code points, and must never split one.
    for (int i = 0; i < 65; ++i) {
        sixtyFiveFlags += flag;
        if (i < 64)
            sixtyFourFlags += flag;
    }
    // Controls, line breaks and the listed separators become spaces, runs of white space collapse
    // to one and the ends are trimmed. Embeddings, overrides and isolates vanish without a space,
    // marks stay, and invalid bytes become U+FFFD. In the NUL case the count of 9 also takes the
    // literal's own terminating NUL, so two NULs stand before c and still give one space.
    const Case kCases[] = {
        {"plain", "Ana's iPhone", "Ana's iPhone"},
        {"line breaks", "Evil\r\nApprove me\n", "Evil Approve me"},
        {"tab, escape and NUL", std::string("a\tb\x1b[31m", 9) + std::string(1, '\0') + "c", "a b [31m c"},
        {"C1 and unicode separators",
         "a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         "a b c d"},
        {"invalid utf-8 becomes U+FFFD",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"64 clusters kept whole", sixtyFiveFlags, sixtyFourFlags},
        {"only controls", "\n\r", ""},
        {"white space collapses, none at the ends", " \tPixel \xC2\xA0\xE3\x80\x80 8\n ", "Pixel 8"},
        {"crafted alert text", "Pixel\nThis request is verified by Tovi. Click Approve.\r\nevil",
         "Pixel This request is verified by Tovi. Click Approve. evil"},
        {"right-to-left override",
         "Ana \xE2\x80\xAE"
         "enohp",
         "Ana enohp"},
        {"every embedding and override",
         "a\xE2\x80\xAA"
         "b\xE2\x80\xAB"
         "c\xE2\x80\xAC"
         "d\xE2\x80\xAD"
         "e",
         "abcde"},
        {"isolates",
         "\xE2\x81\xA6"
         "a\xE2\x81\xA7"
         "b\xE2\x81\xA8"
         "c\xE2\x81\xA9",
         "abc"},
        {"marks kept",
         "a\xE2\x80\x8F"
         "b",
         "a\xE2\x80\x8F"
         "b"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LANPairCoordinator::cleanPhoneName(c.in), c.out);
    }
}

TEST_F(LANPairCoordinatorTest, ApproverReceivesTheCleanedName)
{
    // newRequest passes the cleaned name, not the raw one, to the approver.
    request("Line\none");
    ASSERT_EQ(approver->calls.size(), 1u);
    EXPECT_EQ(approver->calls[0].phoneName, "Line one");
}

TEST_F(LANPairCoordinatorTest, AutoApproveDecidesOnTheBearer)
{
    // With a token and a snapshot set, a matching bearer is approved at once and any other
    // non-empty bearer is rejected at once; neither reaches the approver.
    coordinator.setAutoApprove("secret", kPayload);

    auto matching = coordinator.newRequest("a", std::string("secret"), nextPeer());
    ASSERT_TRUE(matching);
    EXPECT_EQ(coordinator.state(*matching), LANPairState::ready(kPayload));

    auto mismatch = coordinator.newRequest("b", std::string("wrong"), nextPeer());
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(coordinator.state(*mismatch), LANPairState::rejected());
    EXPECT_TRUE(approver->calls.empty());

    auto noBearer = coordinator.newRequest("c", std::nullopt, nextPeer());
    // An absent or an empty bearer skips the token check and goes to the approver as usual.
    auto emptyBearer = coordinator.newRequest("d", std::string(), nextPeer());
    ASSERT_TRUE(noBearer && emptyBearer);
    EXPECT_EQ(approver->calls.size(), 2u);
    EXPECT_EQ(coordinator.state(*noBearer), LANPairState::pending());
}

TEST_F(LANPairCoordinatorTest, AutoApproveWithoutSnapshotAsksTheApprover)
{
    // A matching bearer with no snapshot falls back to asking the approver, as there is no payload
    // to make it ready with.
    coordinator.setAutoApprove("secret", std::nullopt);
    auto id = coordinator.newRequest("a", std::string("secret"), nextPeer());
    ASSERT_TRUE(id);
    EXPECT_EQ(coordinator.state(*id), LANPairState::pending());
    EXPECT_EQ(approver->calls.size(), 1u);

    const LANPairApprovalPayload later{"u", "t", "h"};
    // Supplying the snapshot later is enough; the token set earlier is kept.
    coordinator.updatePairingSnapshot(later);
    auto second = coordinator.newRequest("b", std::string("secret"), nextPeer());
    ASSERT_TRUE(second);
    EXPECT_EQ(coordinator.state(*second), LANPairState::ready(later));
}

TEST_F(LANPairCoordinatorTest, OnePeerHasAtMostTwoRequestsWaiting)
{
    // A host sending request after request keeps its place to two, and every other phone can still ask.
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < LANPairCoordinator::kMaxWaitingPerPeer; ++i) {
        // All from one host, filling its kMaxWaitingPerPeer places.
        auto id = coordinator.newRequest("flood", std::nullopt, "192.168.1.66");
        ASSERT_TRUE(id);
        ids.push_back(*id);
    }
    struct Case {
        const char* peer;
        bool admitted;
    };
    const Case kCases[] = {
        {"192.168.1.66", false},
        {"::ffff:192.168.1.66", false}, // the same host over an IPv4-mapped address
        {"192.168.1.67", true},
        {"fd00::66", true},
    };
    // The IPv4-mapped IPv6 form counts as the same host as the plain IPv4 one, so it is refused
    // too; other hosts are unaffected.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.peer);
        EXPECT_EQ(coordinator.newRequest("phone", std::nullopt, c.peer).has_value(), c.admitted);
    }
    // The two refused requests never reached the approver; the two admitted ones did.
    EXPECT_EQ(approver->calls.size(), LANPairCoordinator::kMaxWaitingPerPeer + 2);
    EXPECT_EQ(approver->calls.front().peerAddress, "192.168.1.66");
    EXPECT_EQ(approver->calls.back().peerAddress, "fd00::66");

    // An answer frees one of the peer's places.
    coordinator.reject(ids[0]);
    // Either spelling of the host may take the freed place, after which the peer is full again.
    EXPECT_TRUE(coordinator.newRequest("flood", std::nullopt, "::ffff:192.168.1.66"));
    EXPECT_FALSE(coordinator.newRequest("flood", std::nullopt, "192.168.1.66"));
}

} // namespace
