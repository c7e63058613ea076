// Deploying to a device runtime (the emulator checks the image on its own) and its status.

#include "tandrel_plc_lib/commands/device_deploy.hpp"

#include "backend_fixture.hpp"
#include "device_emulator.hpp"

#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <test_support/process_memory.hpp>
#include <test_support/scripted_http_server.hpp>

#include <cstring>

using tandrel_test::BackendTest;
using tandrel_test::DeviceEmulator;
using zq_plc_types::PlcValue;

namespace {

// The parse result is dereferenced directly, so callers have to pass text that parses.
json_io::Value json(std::string_view text) {
    return *json_io::parse(text);
}

// One 10-byte mapping record as the device reads it. `slot` is the variable's position in the
// module's slot list, and the defaulted comparison lets a whole vector be checked with a single
// EXPECT_EQ.
struct ImageMapping {
    std::uint32_t slot, address;
    std::uint8_t direction, driver;
    friend bool operator==(const ImageMapping&, const ImageMapping&) = default;
};

// Copies the bytes rather than casting the pointer, because the offsets in an image need not be
// aligned. The value is read in the host's byte order, and the caller keeps `at + 4` within the
// string.
std::uint32_t u32(const std::string& s, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// The mapping records of a device image, found by walking its sections.
std::vector<ImageMapping> image_mappings(const std::string& image) {
    std::uint32_t instructions = u32(image, 8), slots = u32(image, 12), count = u32(image, 16);
    // Skips the 24 bytes before the sections, then 6 bytes per instruction and 5 per slot: one
    // instruction and two slots give 24 + 6 + 10 = 40.
    std::size_t at = 24 + 6 * instructions + 5 * slots;
    // Each slot also has an entry of one length byte plus that many bytes. Without the cast, a
    // length of 128 or more would be negative where char is signed and would move the offset
    // backwards.
    for (std::uint32_t i = 0; i < slots; ++i) at += 1 + static_cast<std::uint8_t>(image[at]);
    std::vector<ImageMapping> out;
    for (std::uint32_t i = 0; i < count; ++i, at += 10) {
        // In the image the order is slot, direction, driver, address, so the address sits at
        // offset 6, after the two single bytes, although the struct holds it second.
        out.push_back({u32(image, at), u32(image, at + 6), static_cast<std::uint8_t>(image[at + 4]),
                       static_cast<std::uint8_t>(image[at + 5])});
    }
    return out;
}

}  // namespace

// Gives each test an emulator of its own. As a member of the derived class it is built after
// BackendTest's members and destroyed before them.
class DeviceDeploy : public BackendTest {
  protected:
    // Puts a module straight into the compiler state, without compiling. Each name becomes a
    // boolean slot in list order, so a name's position in the call is the slot number expected in
    // the image.
    void load_program(std::vector<std::string> names) {
        zq_plc_types::CompiledModule module;
        module.name = "P";
        for (auto& name : names) module.variable_slots.push_back({name, PlcValue::boolean(false)});
        module.instructions = {{zq_plc_types::Opcode::Halt, std::nullopt}};
        module.line_map = {{0, 1}};
        backend->state().compiler->lock()->module = std::move(module);
    }
    // With a null `mappings` the `ioMappings` key is left out altogether, which is a different
    // request from passing "[]".
    tandrel_test::Reply deploy(const char* mappings = nullptr) {
        json_io::Value args = json_io::Value::object();
        args.insert("ip", device.address());
        if (mappings) args.insert("ioMappings", json(mappings));
        return page->call("deploy_to_target", args);
    }
    DeviceEmulator device;
};

TEST_F(DeviceDeploy, NoProgramNoDeployAndTheMappingsStay) {
    // Seeded directly in the state, so that the count of 1 below shows a refused deploy leaves the
    // stored list alone.
    backend->state().io.mappings->lock()->push_back({"a", "input", "1", "gpio", ""});
    auto reply = deploy();
    EXPECT_EQ(reply.error(), "No compiled program. Click Build first.");
    EXPECT_EQ(page->call("get_io_mappings").value.as_array().size(), 1u);
}

TEST_F(DeviceDeploy, WithoutRowsKnownPinNamesAreMapped) {
    load_program({"relay0", "relay7", "red", "Blue", "buzzer"});
    auto reply = deploy("[]");
    ASSERT_TRUE(reply.ok) << reply.error();
    auto images = device.deployed();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].check, "ok");
    EXPECT_EQ(images[0].content_type, "application/octet-stream");
    // The reported byte count has to equal the size of the image the device actually received.
    EXPECT_EQ(
        reply.value,
        json(fmt::format(R"({{"success":true,"message":"Deployed successfully","byte_count":{}}})",
                         images[0].image.size())));
    // Slots 0, 2 and 4 are relay0, red and buzzer, at addresses 0, 7 and 6. Neither relay7 nor the
    // capitalised Blue gets a record.
    EXPECT_EQ(image_mappings(images[0].image),
              (std::vector<ImageMapping>{{0, 0, 1, 4}, {2, 7, 1, 4}, {4, 6, 1, 4}}));
    // Mappings derived from names go into the image but are not stored as rows.
    EXPECT_EQ(page->call("get_io_mappings").value, json("[]"));

    // The device now counts as the target, and its own report is shown.
    device.set_state_reply(500, R"({"state":"running","cycle_count":42,"extra":1})");
    // The report is used despite its HTTP status of 500, and the member `extra` is dropped from
    // the answer.
    EXPECT_EQ(page->call("target_status").value,
              json(fmt::format(R"({{"connected":true,"ip":"{}","runtime_state":"running",)"
                               R"("cycle_count":42}})",
                               device.address())));
    // Without a cycle count the whole report is discarded, so even the state it does carry comes
    // back as null.
    device.set_state_reply(200, R"({"state":"running"})");
    EXPECT_TRUE(page->call("target_status").value.find("runtime_state")->is_null());
}

TEST_F(DeviceDeploy, RowsMapVariablesByNameAndAllRowsAreKept) {
    // Slot 0 is start and slot 1 is lamp, while the rows name lamp first; the records follow the
    // order of the rows.
    load_program({"start", "lamp"});
    auto reply =
        deploy(R"([["lamp","output","+12","modbus","%Q0"],)"
               R"({"variable":"start","direction":"Input","address":"abc","driver_id":"Modbus"},)"
               R"({"variable":"ghost","direction":"input","address":"1","driver_id":"s7"}])");
    ASSERT_TRUE(reply.ok) << reply.error();
    // "+12" is read as 12 and "abc" as 0. Matching is by exact case: "Input" ends up as direction
    // 1, like "output", and "Modbus" as driver 0, where "modbus" gives 1. The ghost row has no
    // slot, so it gets no record, yet it is among the three rows kept.
    EXPECT_EQ(image_mappings(device.deployed().at(0).image),
              (std::vector<ImageMapping>{{1, 12, 1, 1}, {0, 0, 1, 0}}));
    EXPECT_EQ(page->call("get_io_mappings").value.as_array().size(), 3u);
}

TEST_F(DeviceDeploy, RefusalsCarryTheStatusLineAndBody) {
    load_program({"x"});
    device.set_deploy_reply(500, "flash full");
    EXPECT_EQ(deploy().error(), "Deploy failed (HTTP 500 Internal Server Error): flash full");
    // A refused deploy must not make the device count as the connected target.
    EXPECT_FALSE(page->call("target_status").value.find("connected")->as_bool());
    // A 201 with an empty body is accepted just as a 200 is.
    device.set_deploy_reply(201, "");
    EXPECT_TRUE(deploy().ok);
    json_io::Value nowhere = json_io::Value::object();
    // Here no HTTP answer is expected, so the error is compared by its prefix alone.
    nowhere.insert("ip", "127.0.0.1:1");
    EXPECT_TRUE(page->call("deploy_to_target", nowhere).error().starts_with("Deploy failed: "));
}

// The image has no unit table: a program that calls a unit of its own is refused, not sent.
TEST_F(DeviceDeploy, ProgramsThatCallTheirOwnUnitsAreRefused) {
    load_program({"x"});
    auto& module = *backend->state().compiler->lock()->module;
    module.name_constants = {"Helper"};
    module.pou_table = {{"P", 0}, {"Helper", 1}};
    module.instructions = {{zq_plc_types::Opcode::CallPou, 0},
                           {zq_plc_types::Opcode::Return, std::nullopt},
                           {zq_plc_types::Opcode::Halt, std::nullopt}};
    // Replaced together with the instructions, so that each of the three has its line entry.
    module.line_map = {{0, 1}, {1, 1}, {2, 1}};
    EXPECT_EQ(deploy().error(),
              "Deploy failed: a device cannot run this program: it calls functions or function "
              "blocks of its own. Run it locally or on a runtime service.");
    // The refusal comes before anything is uploaded.
    EXPECT_TRUE(device.deployed().empty());
}

// The image keeps a number in place of an array or a structure: such a program is refused.
TEST_F(DeviceDeploy, ProgramsWithArraysOrStructuresAreRefused) {
    load_program({"x"});
    auto& module = *backend->state().compiler->lock()->module;
    // One array holding one structure covers both refused kinds in a single slot.
    module.variable_slots.push_back(
        {"buf", zq_plc_types::PlcValue::array({zq_plc_types::PlcValue::structure(
                    {{"id", zq_plc_types::PlcValue::int_(0)}})})});
    EXPECT_EQ(deploy().error(),
              "Deploy failed: a device cannot run this program: it holds arrays or structures. "
              "Run it locally or on a runtime service.");
    EXPECT_TRUE(device.deployed().empty());
}

// A device whose state report never ends is read only up to a bound; the status is still
// answered, without the device's report.
TEST_F(BackendTest, TargetStatusReadsAnEndlessReportOnlyUpToABound) {
    // The chunk size is hexadecimal: 4000 is 16384, the length of the run of spaces. The last
    // piece is repeated and no zero-length chunk follows, so the body has no end.
    test_support::ScriptedHttpServer device(
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         fmt::format("4000\r\n{}\r\n", std::string(0x4000, ' '))},
        test_support::ScriptedHttpServer::After::RepeatLast);
    const std::string address = fmt::format("127.0.0.1:{}", device.port());
    *backend->state().target.ip->lock() = address;
    // Address and flag are set by hand because no deploy has made this server the target.
    backend->state().target.connected->store(true);
    auto reply = page->call("target_status");
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, json(fmt::format(R"({{"connected":true,"ip":"{}","runtime_state":null,)"
                                            R"("cycle_count":null}})",
                                            address)));
    // The peak covers the whole process, hence the generous bound of 1 GiB.
    EXPECT_LT(test_support::peak_resident_bytes(), std::size_t{1} << 30);
}

TEST(DeviceAddresses, OnlyPlainUnsignedDecimals) {
    using tandrel_plc_lib::commands::target::parse_device_address;
    EXPECT_EQ(parse_device_address("12"), 12u);
    EXPECT_EQ(parse_device_address("+7"), 7u);
    EXPECT_EQ(parse_device_address("007"), 7u);
    // Unusable text gives 0, the same result as a real address 0. 4294967296 is 2^32, one more
    // than 32 bits hold, and is neither wrapped nor clamped to the maximum.
    for (const char* zero : {"-1", "1.5", "abc", "", "+", "4294967296", " 1"}) {
        EXPECT_EQ(parse_device_address(zero), 0u) << zero;
    }
}
