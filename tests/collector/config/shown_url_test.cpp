// A sink's URL as shown: its user part and query values masked, the rest as
// written; a configuration error about the URL shows it so too.
#include "collector/config/shown_url.h"

#include <gtest/gtest.h>

#include "collector/config/config.h"

namespace tallygate::collector {
namespace {

TEST(ShownUrlTest, MasksTheUserPartAndQueryValues) {
  const struct {
    std::string url, shown;
  } cases[] = {
      {"https://hr.example.com/hook", "https://hr.example.com/hook"},
      {"https://ann:pw@hr.example.com/hook?key=k3y", "https://***@hr.example.com/hook?key=***"},
      {"https://t0ken@hr.example.com:8443", "https://***@hr.example.com:8443"},
      {"http://a:p@ss@hr.example.com/x", "http://***@hr.example.com/x"},
      {"https://hr.example.com/p@th?a=1&b=&tok3n&c=x=y#frag?d=2",
       "https://hr.example.com/p@th?a=***&b=&***&c=***#frag?d=2"},
      {"https://hr.example.com/x#a?b=c", "https://hr.example.com/x#a?b=c"},
      {"https://u:p@hr.example.com?sig=s", "https://***@hr.example.com?sig=***"},
      {"hr.example.com/x//y?key=k", "hr.example.com/x//y?key=***"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;
}

TEST(ShownUrlTest, ABadUrlIsRefusedWithoutItsCredentials) {
  try {
    ParseConfig(
        "[[deliver]]\nname = \"p\"\nkind = \"webhook\"\n"
        "url = \"ftp://ann:Pw-1@hr.example.com/x?key=K3y-2\"\n",
        "c.toml");
    ADD_FAILURE() << "accepted";
  } catch (const ConfigError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("ftp://***@hr.example.com/x?key=***"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace tallygate::collector
