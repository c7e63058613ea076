// The eight built-in samples: fixed identities and order, and sources in the house layout.

#include "tandrel_plc_lib/commands/files.hpp"

#include <gtest/gtest.h>

using tandrel_plc_lib::commands::files::sample_templates;

namespace {

// What is expected of one sample. The program name is kept apart from the display name because
// they differ, as in "Timer Example" and TimerExample.
struct Identity {
    const char* id;
    const char* name;
    const char* description;
    const char* category;
    std::size_t source_bytes;
    const char* program;
};

// Rows are matched to samples by position, so a sample that is added or moved needs the same
// change here. The byte count pins the source text: an edit that changes its length fails until
// the number is updated.
const Identity identities[] = {
    {"counter", "Counter", "Bidirectional counter with direction switching", "Basic", 396,
     "Counter"},
    {"traffic-light", "Traffic Light", "4-state traffic light controller with timed transitions",
     "Basic", 754, "TrafficLight"},
    {"motor-control", "Motor Control",
     "Motor with start/stop, emergency, overload and speed ramping", "Industrial", 1147,
     "MotorControl"},
    {"tank-level", "Tank Level", "PID-like tank level and temperature control with alarms",
     "Process", 1426, "TankLevel"},
    {"ton-timer", "Timer Example", "TON timer with delayed motor start", "Timers", 200,
     "TimerExample"},
    {"counter-fb", "Counter FB Example", "CTU counter counting parts with reset", "Counters", 251,
     "CounterExample"},
    {"esp32-blink", "ESP32 Blink", "Blink relay 0 every 500ms \u2014 simplest hardware test",
     "ESP32 Hardware", 229, "ESP32_Blink"},
    {"esp32-relay-chase", "ESP32 Relay Chase",
     "Chase pattern across 6 relays with RGB color cycling", "ESP32 Hardware", 1140,
     "ESP32_RelayChase"},
};

}  // namespace

TEST(SampleTemplates, IdentitiesAndOrderAreFixed) {
    const auto samples = sample_templates();
    // Must stop the test on a mismatch, because the loop uses the sample's index to read the
    // table.
    ASSERT_EQ(samples.size(), std::size(identities));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Identity& want = identities[i];
        EXPECT_EQ(samples[i].id, want.id);
        EXPECT_EQ(samples[i].name, want.name);
        EXPECT_EQ(samples[i].description, want.description);
        EXPECT_EQ(samples[i].category, want.category);
        EXPECT_EQ(samples[i].source.size(), want.source_bytes) << want.id;
    }
}

// One PROGRAM unit each, ASCII only, four-space indentation, no trailing blanks, lines joined by
// single line feeds and no line feed after END_PROGRAM.
TEST(SampleTemplates, SourcesAreOneProgramInTheHouseLayout) {
    const auto samples = sample_templates();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string& source = samples[i].source;
        SCOPED_TRACE(samples[i].id);
        EXPECT_TRUE(
            source.starts_with(std::string("PROGRAM ") + identities[i].program + "\nVAR\n"));
        EXPECT_TRUE(source.ends_with("\nEND_PROGRAM"));
        // The search starts at 1 to pass the opening PROGRAM at 0. The next match must be the one
        // inside END_PROGRAM, whose last 7 characters are PROGRAM; an earlier match would be a
        // second unit or a mention in the text.
        EXPECT_EQ(source.find("PROGRAM", 1), source.size() - 7);  // only END_PROGRAM after it
        std::size_t line_start = 0;
        // The last line has no line feed, so its end is set to the size; line_start then becomes
        // size + 1 and ends the loop.
        while (line_start <= source.size()) {
            std::size_t line_end = source.find('\n', line_start);
            if (line_end == std::string::npos) line_end = source.size();
            const std::string_view line(source.data() + line_start, line_end - line_start);
            EXPECT_FALSE(line.ends_with(' ')) << line;
            // An empty line has no first character to find: the search would give npos, which
            // leaves 3 when divided by 4 and would fail the check.
            if (!line.empty()) {
                EXPECT_EQ(line.find_first_not_of(' ') % 4, 0u) << line;
            }
            line_start = line_end + 1;
        }
        for (const char c : source) {
            // Tabs and carriage returns fail here, as do the bytes of non-ASCII characters, which
            // are negative where char is signed and above 0x7F where it is not. The cast prints
            // the code instead of an unreadable character.
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
        }
    }
}
