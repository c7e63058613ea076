/*
 * Looks up embedded assets by request path and unpacks them, checking the index page, an unknown
 * path and bytes that cannot be unpacked.
 */
#include "tandrel_shell/assets.hpp"

#include <gtest/gtest.h>

TEST(Assets, IndexPageDecompressesAndRootMapsToIt) {
    auto table = tandrel_shell::embedded_assets();
    const auto* index = tandrel_shell::find_asset(table, "/");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->path, "/index.html");
    EXPECT_EQ(index->mime, "text/html; charset=utf-8");
    auto html = tandrel_shell::decompress(*index);
    ASSERT_TRUE(html.has_value()) << html.error();
    EXPECT_NE(html->find("<title>Tandrel PLC</title>"), std::string::npos);
    // An unknown path gives null; it does not fall back to the index page.
    EXPECT_EQ(tandrel_shell::find_asset(table, "/missing.js"), nullptr);
}

TEST(Assets, CorruptBytesAreAnError) {
    static const unsigned char junk[] = {1, 2, 3, 4, 5};
    tandrel_shell::Asset asset{"/x", "text/plain", junk};
    EXPECT_FALSE(tandrel_shell::decompress(asset).has_value());
}
