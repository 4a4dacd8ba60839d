/*
 * Checks the sign-in policy as a pure decision: a method, an optional Base64 proof and a context
 * go in, and the returned decision is compared whole, message text included. The helpers build
 * contexts and the expected rejections, and one table pairs them. Rows that break several
 * conditions at once fix the precedence: a full host comes first, then an unknown method, then new
 * devices being off, then unreadable trust, and the proof last.
 */
#include "server/AuthPolicy.hpp"

#include <gtest/gtest.h>

#include "kit/Base64.hpp"
#include "support/RoleProof.hpp"

using namespace norvale;
using namespace norvale::AuthPolicy;
using std::nullopt;

namespace {

using test::clientProof;

const Bytes token(32, 0x42);
const Bytes transcript(32, 0x11);
const Bytes otherTranscript(32, 0x22);
// Globals in one source file are initialised top to bottom, so both proofs must stay below the
// token and transcripts they are computed from.
const std::string goodProof = base64::encode(clientProof(token, transcript));
// Made with the right token, so only the differing transcript can get it rejected.
const std::string staleProof = base64::encode(clientProof(token, otherTranscript));

Context context(int signedIn, bool allowNew, bool trusted) {
    Context c;
    c.authenticatedSessions = signedIn;
    // With the limit fixed at 4, signedIn 3 is the last count with room, 4 is exactly full and 5
    // is past it.
    c.maxSessions = 4;
    c.allowNewDevices = allowNew;
    c.transcriptHash = transcript;
    // An untrusted device is expressed by leaving deviceToken unset, not by a wrong token.
    if (trusted) c.deviceToken = token;
    return c;
}

// The trusted devices cannot be read now: nothing tells whether the device is trusted.
Context unreadable(int signedIn, bool allowNew) {
    Context c = context(signedIn, allowNew, false);
    c.trustUnavailable = true;
    return c;
}

Decision busy() { return Reject{AuthFailReason::busy, std::string(busyMessage)}; }
Decision unknownMethod() { return Reject{AuthFailReason::bad_proof, "Unknown sign-in method."}; }
Decision untrusted() { return Reject{AuthFailReason::unknown_device, "This computer no longer trusts this device. Pair again."}; }
// Shares its reason with busy(); the text and the trailing true are what tell the two apart, and
// no other rejection here sets that flag.
Decision tryAgain() {
    return Reject{AuthFailReason::busy, "This computer couldn’t check its paired devices just now. Try again in a moment.",
                  true};
}
Decision disabled() { return Reject{AuthFailReason::disabled, "New devices are turned off on this computer."}; }

TEST(AuthPolicy, DecisionTable) {
    // The table's busy() rows reuse this constant and would follow any rewording, so the literal
    // text is pinned once here.
    EXPECT_EQ(busyMessage, "This computer already has 4 devices connected. Disconnect one and try again.");
    using Text = std::optional<std::string>;
    struct Case {
        const char* what;
        // Both are optional because a missing method (nullopt) and an empty one ("") are separate
        // inputs, though both must end as unknown.
        Text method, proof;
        Context ctx;
        Decision want;
    };
    // An accepted QR proof is handed on as decoded bytes, while an absent or undecodable one gives
    // an empty VerifyQR instead of a rejection.
    const Bytes rawGood = clientProof(token, transcript);
    const Case cases[] = {
        {"full host refuses even a correct token", "token", goodProof, context(4, true, true), busy()},
        {"more than full", "code", nullopt, context(5, true, false), busy()},
        {"full host, no method", nullopt, nullopt, context(4, true, false), busy()},
        {"correct token proof", "token", goodProof, context(3, true, true), Accept{token}},
        {"token accepted with new devices off", "token", goodProof, context(0, false, true), Accept{token}},
        {"proof over another transcript", "token", staleProof, context(3, true, true), untrusted()},
        {"device without a token", "token", goodProof, context(0, true, false), untrusted()},
        {"no proof", "token", nullopt, context(0, true, true), untrusted()},
        {"proof outside Base64", "token", goodProof.substr(0, 43) + "*", context(0, true, true), untrusted()},
        {"proof with a line break", "token", goodProof + "\n", context(0, true, true), untrusted()},
        {"qr without proof", "qr", nullopt, context(0, true, false), VerifyQR{}},
        {"qr with proof", "qr", goodProof, context(0, true, true), VerifyQR{rawGood}},
        {"qr with bad Base64", "qr", "!!!!", context(0, true, false), VerifyQR{}},
        {"qr with new devices off", "qr", goodProof, context(0, false, false), disabled()},
        {"code", "code", nullopt, context(0, true, false), RequireApproval{}},
        {"code with a proof", "code", goodProof, context(2, true, true), RequireApproval{}},
        {"code with new devices off", "code", nullopt, context(0, false, true), disabled()},
        {"no method", nullopt, goodProof, context(0, true, true), unknownMethod()},
        {"password", "password", goodProof, context(0, true, true), unknownMethod()},
        {"methods are case-sensitive", "QR", nullopt, context(0, true, false), unknownMethod()},
        {"Token", "Token", goodProof, context(0, true, true), unknownMethod()},
        {"empty method", "", nullopt, context(0, false, false), unknownMethod()},
        {"token while the devices cannot be read", "token", goodProof, unreadable(0, true), tryAgain()},
        {"no proof while the devices cannot be read", "token", nullopt, unreadable(0, true), tryAgain()},
        {"full host while the devices cannot be read", "token", goodProof, unreadable(4, true), busy()},
        {"qr while the devices cannot be read", "qr", goodProof, unreadable(0, true), tryAgain()},
        {"code while the devices cannot be read", "code", nullopt, unreadable(0, true), tryAgain()},
        {"new devices off while the devices cannot be read", "qr", goodProof, unreadable(0, false), disabled()},
        {"unknown method while the devices cannot be read", "password", goodProof, unreadable(0, true), unknownMethod()},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(c.method, c.proof, c.ctx), c.want) << c.what;
}

}  // namespace
