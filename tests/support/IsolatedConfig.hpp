#pragma once
// The launch configuration of a host that touches nothing outside its test: its own state folder,
// any free loopback port, input recorded instead of posted, no DNS-SD and no browser gateway.
#include <string>

#include "config/AppConfig.hpp"

namespace norvale::test {

inline AppConfig isolatedConfig(const std::string& stateDirectory) {
    AppConfig config;
    config.stateDirectory = stateDirectory;
    config.inputSink = AppConfig::InputSinkMode::record();
    config.port = 0;
    config.bonjour = false;
    config.web = false;
    return config;
}

}  // namespace norvale::test
