/*
 * Pins the literal configuration values and the compact JSON of the plugin settings, so changing
 * the version or window size means changing this test as well.
 */
#include "tandrel_config/app_config.hpp"

#include <gtest/gtest.h>
#include <json_io/write.hpp>

TEST(AppConfig, ProductWindowAndPluginSettings) {
    const auto& config = tandrel_config::app_config();
    EXPECT_EQ(config.product_name, "Tandrel PLC");
    EXPECT_EQ(config.version, "2.0.2");
    EXPECT_EQ(config.window.label, "main");
    EXPECT_EQ(config.window.title, "Tandrel PLC");
    EXPECT_EQ(config.window.width, 1200);
    EXPECT_EQ(config.window.height, 800);
    // Only the ending is compared, because the whole endpoint comes from a macro.
    EXPECT_TRUE(
        config.update_endpoint.ends_with("/update/{{target}}/{{arch}}/{{current_version}}"));
    // Compared as text, so key order counts: "deep-link" must precede "updater".
    std::string settings = json_io::write_compact(config.plugin_settings());
    EXPECT_TRUE(settings.starts_with(R"({"deep-link":{"desktop":{"schemes":["tandrel-plc"]}},)"
                                     R"("updater":{"endpoints":[)"))
        << settings;
    EXPECT_NE(config.content_security_policy.find("script-src 'self'"), std::string::npos);
}
