/*
 * Starts a backend for each test and connects one client to it, using the token from the backend's
 * page URL. Tests send commands through `page` and reach the server's state through `backend`.
 */
#pragma once
// A backend on a free loopback port with one connected page.

#include "page_client.hpp"
#include "tandrel_plc_lib/backend.hpp"

#include <gtest/gtest.h>
#include <tandrel_shell/assets.hpp>

namespace tandrel_test {

class BackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started =
            tandrel_plc_lib::Backend::start({0, tandrel_shell::embedded_assets(), "", nullptr});
        ASSERT_TRUE(started.has_value()) << started.error();
        backend = std::move(*started);
        auto connected = PageClient::connect(backend->port(), token_of(backend->page_url()));
        ASSERT_TRUE(connected.has_value()) << connected.error();
        page = std::move(*connected);
    }

    // The client is closed before the server it is connected to.
    void TearDown() override {
        page.reset();
        backend.reset();
    }

    std::unique_ptr<tandrel_plc_lib::Backend> backend;
    std::unique_ptr<PageClient> page;
};

}  // namespace tandrel_test
