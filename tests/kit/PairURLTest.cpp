#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/AddressText.hpp"
#include "kit/Base64.hpp"
#include "kit/BrowserPairURL.hpp"
#include "kit/PairURL.hpp"
#include "kit/URLParts.hpp"

using namespace norvale;

namespace {

Bytes secret32(uint8_t seed = 0xF8) {
    // Seeds near 0xFF give "-" and "_" in base64url, which the standard alphabet writes differently.
    Bytes b(32);
    // The sum is cut to eight bits, so the bytes step by 3 and wrap past 255: the default seed
    // gives F8, FB, FE, 01 and so on.
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + 3 * i);
    return b;
}

// Made from the default seed, so a link holding kSecret must read back as secret32() called
// without an argument.
const std::string kSecret = base64URLEncodedString(secret32());

}  // namespace

TEST(URLParts, SplitsComponents) {
    // The brackets stay part of the host, and the plus in the fragment stays a plus, since
    // splitting does no form decoding.
    auto url = URLParts::parse("http://[fe80::1]:47880/connect/#v=1&id=a+b");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "http");
    EXPECT_EQ(url->host, "[fe80::1]");
    EXPECT_EQ(url->port, 47880u);
    EXPECT_EQ(url->path, "/connect/");
    EXPECT_FALSE(url->query);
    EXPECT_EQ(url->fragment, "v=1&id=a+b");

    // Only the first "?" divides; the later one and the "@" belong to the query. The closing "#"
    // gives a fragment that is present but empty, unlike the query above, which is absent.
    url = URLParts::parse("norvale://pair?v=1&h=a,b:c/?@#");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "pair");
    EXPECT_EQ(url->path, "");
    EXPECT_EQ(url->query, "v=1&h=a,b:c/?@");
    EXPECT_EQ(url->fragment, "");

    // Ports: empty means none; too many digits saturate rather than wrap into range.
    EXPECT_FALSE(URLParts::parse("http://h:/x")->port);
    // The parsed port is wider than 16 bits and may be out of range. The link types judge the
    // range and fall back to a default port.
    EXPECT_GT(*URLParts::parse("http://h:99999999999999999999999/")->port, 65535u);
    // User information before the "@" is kept out of the host, and %41 is decoded to A.
    EXPECT_EQ(URLParts::parse("http://u:p@H%41/")->host, "HA");
    // Without "//" there is no authority, so "pair" is not taken for a host.
    EXPECT_FALSE(URLParts::parse("norvale:pair?v=1")->host);

    // Among the causes are escapes without two hex digits, a second "#" or "@", a scheme that
    // starts with a digit, and raw blanks, control characters or non-ASCII bytes. In h%FF the
    // escape is well formed, but the decoded host is not UTF-8.
    for (const char* bad : {"norvale://pair?n=a b", "http://h/%zz", "http://h/a%2", "http://h/#a#b", "1http://h/",
                            "noscheme", "://h", "http://h:ab/", "http://h:1:2/", "http://[fe80::1/",
                            "http://[zz::1]/", "http://[fe80::1]x/", "http://[fe80::1%en0]/", "http://h/\x01",
                            "http://h/caf\xC3\xA9", "http://h/<", "http://h/a\\b", "http://h\"/", "http://a@b@c/",
                            "http://h%FF/"})
        EXPECT_FALSE(URLParts::parse(bad)) << bad;
    // Inside a URL the "%" ahead of a zone is itself written %25, which is why this passes and the
    // plain %en0 above does not.
    EXPECT_TRUE(URLParts::parse("http://[fe80::1%25en0]:1/"));
}

TEST(URLParts, PercentAndFormDecoding) {
    // The two decoders differ in one point: here a plus stays, while the form decoder turns it
    // into a blank. An escaped %2B gives a real plus in both.
    EXPECT_EQ(URLParts::percentDecoded("a%20b+c%2B%C3%A9"), "a b+c+\xC3\xA9");
    EXPECT_EQ(URLParts::formDecoded("a%20b+c%2B"), "a b c+");
    // %FF and %C3 are well-formed escapes, but the bytes they give are not valid UTF-8.
    for (const char* bad : {"%", "%2", "%zz", "a%g0", "%FF", "%C3"}) EXPECT_FALSE(URLParts::percentDecoded(bad)) << bad;
}

TEST(Base64URL, SecretRoundTripAndDecoding) {
    const Bytes secret = secret32();
    // 32 bytes are ten groups of three with two left over, so 10 * 4 + 3 = 43 characters; padding
    // would make it 44.
    EXPECT_EQ(kSecret.size(), 43u);
    EXPECT_EQ(kSecret.find_first_of("=+/"), std::string::npos);
    // Guards the choice of seed: without one of these characters the secret would read the same in
    // the standard alphabet, and the test that refuses that alphabet would prove nothing.
    EXPECT_NE(kSecret.find_first_of("-_"), std::string::npos);
    EXPECT_EQ(bytesFromBase64URL(kSecret), secret);
    // Padding is tolerated when reading, whole or in part.
    EXPECT_EQ(bytesFromBase64URL("Zg=="), toBytes("f"));
    EXPECT_EQ(bytesFromBase64URL("Zg="), toBytes("f"));
    // A lone "Z" carries 6 bits, too few for a byte. "Zh" holds the same byte as "Zg", but its
    // last character leaves a 1 among the four spare bits, which must be zero.
    for (const char* bad : {"Z", "Zg===", "Z=g", "Zm9v!", "Zm 9v", "Zh"}) EXPECT_FALSE(bytesFromBase64URL(bad)) << bad;
}

TEST(PairURL, RoundTripsAwkwardValues) {
    // The ids and names hold the link's own separators, so these must be escaped to come back
    // whole. The ports are at both ends of the range, 1 and 65535, and one link has no address.
    const std::vector<PairURL> links{
        {1, "2F1C-ID", "Kim's Mac + Co", {"10.0.0.2", "192.168.1.7", "2001:db8::1"}, 47800, secret32()},
        {1, "a&b=c#d%e+f", "Caf\xC3\xA9 \xE2\x98\x95 50% #1 & more?/", {"fd00::5"}, 65535, secret32(1)},
        {7, "", "", {}, 1, secret32(2)},
    };
    for (const auto& link : links) {
        const std::string text = link.url();
        EXPECT_TRUE(text.starts_with("norvale://pair?v=")) << text;
        EXPECT_EQ(text.find(' '), std::string::npos) << text;
        EXPECT_EQ(text.find('+'), std::string::npos) << text;  // a plus would read as a blank
        EXPECT_EQ(PairURL::parse(text), link) << text;
    }
    // Version and port are left at their defaults, 1 and 47800, and are written out all the same.
    // The commas and colons of the address list stay unescaped.
    const PairURL simple{.hostID = "ID", .name = "My Mac", .addresses = {"10.0.0.2", "fe80::1"}, .secret = secret32()};
    EXPECT_EQ(simple.url(),
              "norvale://pair?v=1&id=ID&n=My%20Mac&h=10.0.0.2,fe80::1&p=47800&s=" + kSecret);
}

TEST(PairURL, ReadingRulesAndDefaults) {
    const std::string s = "&s=" + kSecret;
    struct Case {
        const char* why;
        std::string text;
        int64_t version;
        std::string hostID;
        std::string name;
        std::vector<std::string> addresses;
        uint16_t port;
    };
    // An unreadable or missing optional item falls back to its default: v to 1, n to "computer", p
    // to 47800. The first v counts even when it is unreadable, so v=x&v=2 gives 1. In the signed
    // version, %2B2 decodes to +2; a bare plus would have become a blank.
    for (const auto& c : std::vector<Case>{
             {"defaults", "norvale://pair?id=X" + s, 1, "X", "computer", {}, 47800},
             {"empty id", "norvale://pair?id=" + s, 1, "", "computer", {}, 47800},
             {"plus is a blank", "norvale://pair?id=A+B&n=My+Mac%2B" + s, 1, "A B", "My Mac+", {}, 47800},
             {"signed version", "norvale://pair?v=%2B2&id=X" + s, 2, "X", "computer", {}, 47800},
             {"negative version", "norvale://pair?v=-3&id=X" + s, -3, "X", "computer", {}, 47800},
             {"first v counts", "norvale://pair?v=x&v=2&id=X" + s, 1, "X", "computer", {}, 47800},
             {"valueless items", "norvale://pair?v&n&h&p&id=X" + s, 1, "X", "computer", {}, 47800},
             {"stray commas", "norvale://pair?id=X&h=,10.0.0.2,," + s, 1, "X", "computer", {"10.0.0.2"}, 47800},
             {"port too big", "norvale://pair?id=X&p=65536" + s, 1, "X", "computer", {}, 47800},
             {"port letters", "norvale://pair?id=X&p=80a" + s, 1, "X", "computer", {}, 47800},
             {"port negative", "norvale://pair?id=X&p=-1" + s, 1, "X", "computer", {}, 47800},
             {"port max", "norvale://pair?id=X&p=65535" + s, 1, "X", "computer", {}, 65535},
             {"unreadable name", "norvale://pair?id=X&n=%FF" + s, 1, "X", "computer", {}, 47800},
             {"trimmed", " \n\tnorvale://pair?id=X" + s + "\r\n", 1, "X", "computer", {}, 47800},
         }) {
        auto link = PairURL::parse(c.text);
        ASSERT_TRUE(link) << c.why;
        EXPECT_EQ(link->version, c.version) << c.why;
        EXPECT_EQ(link->hostID, c.hostID) << c.why;
        EXPECT_EQ(link->name, c.name) << c.why;
        EXPECT_EQ(link->addresses, c.addresses) << c.why;
        EXPECT_EQ(link->port, c.port) << c.why;
        EXPECT_EQ(link->secret, secret32()) << c.why;
    }
    // Of two secrets the first counts, whether or not the second would do.
    EXPECT_EQ(PairURL::parse("norvale://pair?id=X" + s + "&s=AAAA")->secret, secret32());
    // A first secret of the wrong length settles the matter: AAAA holds 3 bytes, and the good one
    // behind it is not tried.
    EXPECT_FALSE(PairURL::parse("norvale://pair?id=X&s=AAAA" + s));
}

TEST(PairURL, RefusedLinks) {
    const std::string s = "&s=" + kSecret;
    // The cut to 43 characters drops the padding sign, so length and padding match a good secret
    // and only the alphabet is left to refuse.
    const std::string standard = "&s=" + base64::encode(secret32()).substr(0, 43);  // holds "+" and "/"
    const std::string short31 = "&s=" + base64URLEncodedString(Bytes(31, 7));
    struct Case { const char* why; std::string text; };
    // Scheme and host must match in case here. A broken escape such as %G1 refuses the link even
    // in an unknown item, whereas n=%FF, well formed but not UTF-8, only costs the name in the
    // test above.
    for (const auto& c : std::vector<Case>{
             {"scheme case", "NORVALE://pair?id=X" + s},
             {"host case", "norvale://Pair?id=X" + s},
             {"other scheme", "http://pair?id=X" + s},
             {"no authority", "norvale:pair?id=X" + s},
             {"no query", "norvale://pair"},
             {"empty query", "norvale://pair?"},
             {"no id", "norvale://pair?n=X" + s},
             {"valueless id", "norvale://pair?id" + s},
             {"unreadable id", "norvale://pair?id=%FF" + s},
             {"no secret", "norvale://pair?id=X"},
             {"31-byte secret", "norvale://pair?id=X" + short31},
             {"standard base64 secret", "norvale://pair?id=X" + standard},
             {"bad percent elsewhere", "norvale://pair?id=X" + s + "&zz=%G1"},
             {"blank inside", "norvale://pair?id=X Y" + s},
             {"raw non-ASCII", "norvale://pair?id=X&n=Caf\xC3\xA9" + s},
             {"blank only", "  "},
         })
        EXPECT_FALSE(PairURL::parse(c.text)) << c.why;
}

TEST(BrowserPairURL, BuildsOriginsAndFragment) {
    const BrowserPairURL v6{.address = "fe80::1", .port = 47880, .hostID = "2F1C", .secret = secret32()};
    EXPECT_EQ(v6.origin(), "http://[fe80::1]:47880");
    // A fragment is not part of an HTTP request, so a browser that opens this page does not send
    // the id and secret along.
    EXPECT_EQ(v6.string(), "http://[fe80::1]:47880/connect/#v=1&id=2F1C&s=" + kSecret);
    // Brackets that are already there are not doubled.
    EXPECT_EQ(BrowserPairURL::origin("[fe80::1]", 47880), "http://[fe80::1]:47880");
    // The port is written even when it is the default of the scheme.
    EXPECT_EQ(BrowserPairURL::origin("10.0.0.2", 80), "http://10.0.0.2:80");
    // A URL has no room for this computer's interface name.
    EXPECT_EQ(BrowserPairURL::origin("fe80::1%eth0", 47880), "http://[fe80::1]:47880");

    // Form encoding: unreserved letters and *-._ stay, a blank is "+", every other byte an upper-case escape.
    const BrowserPairURL named{.address = "h", .port = 1, .hostID = "a b\xC3\xA9*-._~+&#%=", .secret = secret32()};
    // The accented letter is two bytes in UTF-8 and so takes two escapes. The tilde is escaped as
    // well, which the percent encoding of general URLs would not need.
    EXPECT_EQ(named.string(), "http://h:1/connect/#v=1&id=a+b%C3%A9*-._%7E%2B%26%23%25%3D&s=" + kSecret);
}

TEST(BrowserPairURL, RoundTrips) {
    // The second id holds both a blank and a plus, written as "+" and %2B, and the two must come
    // back distinct.
    for (const auto& link : std::vector<BrowserPairURL>{
             {1, "fe80::1", 47880, "2F1C-ID", secret32()},
             {1, "10.0.0.2", 65535, "a b+c&d#e%f=g Caf\xC3\xA9", secret32(9)},
             {3, "2001:db8::7", 1, "X", secret32(200)},
         }) {
        auto back = BrowserPairURL::parse(link.string());
        ASSERT_TRUE(back) << link.string();
        EXPECT_EQ(*back, link) << link.string();
    }
    // An address given with brackets comes back without them.
    auto bracketed = BrowserPairURL::parse(BrowserPairURL{1, "[fe80::1]", 5, "X", secret32()}.string());
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(bracketed->address, "fe80::1");
}

TEST(BrowserPairURL, ReadingRules) {
    const std::string frag = "#v=1&id=X&s=" + kSecret;
    struct Case { const char* why; std::string text; uint16_t port; int64_t version; std::string id; };
    for (const auto& c : std::vector<Case>{
             {"https default", "https://h/connect/" + frag, 443, 1, "X"},
             {"http default", "http://h/connect/" + frag, 80, 1, "X"},
             {"scheme case", "HTTPS://h/connect/" + frag, 443, 1, "X"},
             {"explicit port", "https://h:8443/connect/" + frag, 8443, 1, "X"},
             {"port above range", "https://h:65536/connect/" + frag, 80, 1, "X"},
             {"no version", "http://h/#id=X&s=" + kSecret, 80, 1, "X"},
             {"bad version", "http://h/#v=x&id=X&s=" + kSecret, 80, 1, "X"},
             {"first id counts", "http://h/#id=A&id=B&s=" + kSecret + "&v=4", 80, 4, "A"},
             {"bare and empty pieces", "http://h/#&&flag&id=X&=&s=" + kSecret, 80, 1, "X"},
             {"trimmed", "\r\n http://h/connect/" + frag + " \n", 80, 1, "X"},
         }) {
        auto link = BrowserPairURL::parse(c.text);
        ASSERT_TRUE(link) << c.why;
        EXPECT_EQ(link->address, "h") << c.why;
        EXPECT_EQ(link->port, c.port) << c.why;
        EXPECT_EQ(link->version, c.version) << c.why;
        EXPECT_EQ(link->hostID, c.id) << c.why;
    }

    struct Refused { const char* why; std::string text; };
    for (const auto& c : std::vector<Refused>{
             {"bad percent in unknown piece", "http://h/connect/" + frag + "&x=%zz"},
             {"bad percent in a key", "http://h/connect/" + frag + "&%zz=1"},
             {"non-UTF-8 value", "http://h/connect/" + frag + "&x=%FF"},
             {"empty id", "http://h/connect/#v=1&id=&s=" + kSecret},
             {"no id", "http://h/connect/#v=1&s=" + kSecret},
             {"no secret", "http://h/connect/#v=1&id=X"},
             {"short secret", "http://h/connect/#id=X&s=" + base64URLEncodedString(Bytes(31, 1))},
             {"no fragment", "http://h/connect/?id=X&s=" + kSecret},
             {"other scheme", "ftp://h/connect/" + frag},
             {"empty host", "http:///connect/" + frag},
             {"no authority", "http:h/connect/" + frag},
             {"blank inside", "http://h/connect/#v=1&id=X Y&s=" + kSecret},
         })
        EXPECT_FALSE(BrowserPairURL::parse(c.text)) << c.why;
}

TEST(AddressText, BracketsIPv6AndLeavesTheZoneOut) {
    struct Case { const char* address; uint16_t port; const char* text; };
    // An IPv6 address needs the brackets because its last group and the port would otherwise run
    // together, as in fd7a::5:47800. The zone is dropped whether or not the address came in
    // brackets.
    for (auto c : {Case{"192.168.1.20", 47800, "192.168.1.20:47800"},
                   Case{"fd7a::5", 47800, "[fd7a::5]:47800"},
                   Case{"[fd7a::5]", 47800, "[fd7a::5]:47800"},
                   Case{"fe80::1%eth0", 47800, "[fe80::1]:47800"},
                   Case{"[fe80::1%wlp2s0]", 1, "[fe80::1]:1"},
                   Case{"::ffff:10.0.0.2", 65535, "[::ffff:10.0.0.2]:65535"},
                   Case{"mac.local", 80, "mac.local:80"},
                   Case{"", 47800, ":47800"}})
        EXPECT_EQ(addresstext::withPort(c.address, c.port), c.text) << c.address;
    // Only an IPv6 literal has a zone.
    EXPECT_EQ(addresstext::bare("[fe80::1%eth0]"), "fe80::1");
    EXPECT_EQ(addresstext::bare("host%name"), "host%name");
}
