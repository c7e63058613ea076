#pragma once
// One anonymous broker for a whole test executable, started before the first test.

#include "mosquitto_broker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zq_mqtt_test {

class SharedBroker : public testing::Environment {
  public:
    void SetUp() override { broker_ = std::make_unique<MosquittoBroker>(); }
    void TearDown() override { broker_.reset(); }

    static std::uint16_t port() { return broker_->port(); }

  private:
    static inline std::unique_ptr<MosquittoBroker> broker_;
};

// A topic root no other test uses, so retained messages never leak between tests.
inline std::string unique_root() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string root =
        std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(getpid());
    for (char& c : root) {
        if (c == '/') c = '-';
    }
    return root;
}

}  // namespace zq_mqtt_test
