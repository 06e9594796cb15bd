#include "net/web_address.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

TEST(WebAddressTest, TakesAddressesApartWithOneRuleForSchemes) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        const char* port;
        const char* path;
        const char* origin;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8731", "http", "127.0.0.1", "8731", "/", "http://127.0.0.1:8731"},
        {"HTTP://Example.org/a/../b?x=1", "http", "Example.org", "", "/a/../b",
         "http://Example.org"},
        {"https://[::1]:80/xml.php", "https", "[::1]", "80", "/xml.php", "https://[::1]:80"},
        {"mms://radio.example/live", "mms", "radio.example", "", "/live", "mms://radio.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parse_web_address(c.text);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->scheme, c.scheme);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->path, c.path);
        EXPECT_EQ(address->origin(), c.origin);
    }
    EXPECT_TRUE(parse_web_address("HTTPS://host")->is_http());
    EXPECT_FALSE(parse_web_address("ftp://host/etc/passwd")->is_http());
}

TEST(WebAddressTest, RefusesWhatIsNoAbsoluteAddress) {
    for (const char* text : {"", "host:80", "/relative/path", "http://", "http:// space.example",
                             "http://a.example/\x01", "http://a.example/ b", "://host",
                             "http:/host", "http:///path"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_web_address(text).has_value());
    }
}

// The plain addresses taken apart without libcurl come out exactly as libcurl gives them, and
// everything the shortcut leaves to libcurl is left to it.
TEST(WebAddressTest, PlainAddressesComeOutAsLibcurlGivesThem) {
    const char* const hosts[] = {"stream.example.org",
                                 "a",
                                 "radio-1.example",
                                 "x1.y2.z3",
                                 "1.2.3.4",
                                 "1.2.3.a",
                                 "0x7f.1",
                                 "EXAMPLE.org",
                                 "a..b",
                                 ".a",
                                 "a.",
                                 "-a.example",
                                 "a-.example",
                                 "xn--caf-dma.example"};
    const char* const ports[] = {"",       ":8000",  ":80",     ":443", ":0", ":08000",
                                 ":65535", ":65536", ":123456", ":",    ":8a"};
    const char* const rests[] = {"",
                                 "/",
                                 "/live",
                                 "/stream.mp3",
                                 "/a/../b",
                                 "/./a",
                                 "/a/.",
                                 "/.hidden",
                                 "/a;b=c,d!$&'()*+",
                                 "/a:b~_-.",
                                 "?",
                                 "?x=1&y=2",
                                 "/p?x=/?y",
                                 "/p#frag",
                                 "/p#",
                                 "/p?#f",
                                 "/p?q#f?g/h",
                                 "/p#f#g",
                                 "/%41",
                                 "/a b",
                                 "/caf\xC3\xA9",
                                 "/a\\b",
                                 "/a|b",
                                 "/[x]",
                                 "/a@b",
                                 "/a\"b",
                                 "/{x}"};
    std::size_t plain = 0;
    for (const char* scheme : {"http://", "https://", "HTTP://", "ftp://", "http:/", "http:///"}) {
        for (const char* host : hosts) {
            for (const char* port : ports) {
                for (const char* rest : rests) {
                    const std::string text = std::string(scheme) + host + port + rest;
                    SCOPED_TRACE(text);
                    const auto fast = parse_plain_web_address(text);
                    const auto library = parse_web_address_with_libcurl(text);
                    if (!fast) {
                        continue;
                    }
                    ++plain;
                    ASSERT_TRUE(library.has_value());
                    EXPECT_EQ(fast->scheme, library->scheme);
                    EXPECT_EQ(fast->user, library->user);
                    EXPECT_EQ(fast->password, library->password);
                    EXPECT_EQ(fast->host, library->host);
                    EXPECT_EQ(fast->port, library->port);
                    EXPECT_EQ(fast->path, library->path);
                    EXPECT_EQ(fast->query, library->query);
                    EXPECT_EQ(fast->fragment, library->fragment);
                }
            }
        }
    }
    // The common forms do take the shortcut.
    EXPECT_GT(plain, 100u);
    EXPECT_TRUE(parse_plain_web_address("http://big7.example.org:8000/stream.mp3").has_value());
    EXPECT_TRUE(parse_plain_web_address("https://stream.example.org/live?type=.mp3").has_value());
}

TEST(WebAddressTest, OutputNeverShowsAPassword) {
    const auto address = parse_web_address("http://user:secret@host.example:81/p?q#f");
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->user, "user");
    EXPECT_EQ(address->password, "secret");
    EXPECT_EQ(address->origin(), "http://host.example:81");
    EXPECT_EQ(address->without_password(), "http://user@host.example:81/p?q#f");
    EXPECT_EQ(address_for_output("http://user:secret@host.example"), "http://user@host.example/");
    // Not an address, and still no password in the line.
    EXPECT_EQ(address_for_output("http://user:se cret@host"), "http://host");
    EXPECT_EQ(address_for_output("plain text"), "plain text");
}

TEST(WebAddressTest, TellsHostNamesAndAddressesFromOtherText) {
    for (const char* host : {"chumby", "192.168.2.65", "chumby.local", "a-b.example", "::1",
                             "fe80::1%eth0", "2001:db8::10"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(is_host_name_or_address(host));
    }
    for (const std::string& text :
         {std::string(), std::string("-oProxyCommand=x"), std::string("a b"),
          std::string("host;rm"), std::string("a..b"), std::string("-a.b"),
          std::string(64, 'x') + ".example", std::string(10000, 'a'), std::string("[::1]")}) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_FALSE(is_host_name_or_address(text));
    }
}

TEST(TextTest, TrimsWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim(" \f\v "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("x"), "x");
}

}  // namespace
