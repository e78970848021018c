#include "panel/metrics.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

using json = nlohmann::json;

TEST(Metrics, HostOfAPanelURL) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://panel.example.com", "panel.example.com"},
      {"https://panel.example.com:3000/", "panel.example.com"},
      {"HTTP://Panel.Example.COM/api", "Panel.Example.COM"},
      {"http://user:pw@10.0.0.5:3000/x?y#z", "10.0.0.5"},
      {"http://a@b@host:1/", "host"},
      {"http://host?x=@y", "host"},
      {"http://host#@frag", "host"},
      {"https://[2001:db8::1]:3000", "2001:db8::1"},
      {"http://[::1]/", "::1"},
      {"http://[2001:db8::1", ""},
      {"http://", ""},
      {"panel.example.com:3000", ""},
      {"", ""},
  };
  for (const auto& [url, host] : cases)
    EXPECT_EQ(hostOf(url), host) << url;
}

TEST(Metrics, AddressOfTheMonitoringService) {
  struct Case {
    std::string panelURL;
    json port;
    std::string base;
  };
  const std::vector<Case> cases = {
      {"https://panel.example.com", 4500, "http://panel.example.com:4500"},
      {"https://panel.example.com:3000/", 4500, "http://panel.example.com:4500"},
      {"http://user:pw@10.0.0.5:3000/x?y#z", "4600", "http://10.0.0.5:4600"},
      {"https://[2001:db8::1]:3000", 4500, "http://[2001:db8::1]:4500"},
      {"http://[::1]", 4500, "http://[::1]:4500"},
      {"https://panel.example.com", nullptr, "http://panel.example.com:<nil>"},
      {"https://panel.example.com", "", "http://panel.example.com:"},
      {"https://panel.example.com", 4500.5, "http://panel.example.com:4500.5"},
      {"panel.example.com", 4500, "http://:4500"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(monitoringBase(c.panelURL, c.port), c.base) << c.panelURL << " " << c.port.dump();
}

}  // namespace
