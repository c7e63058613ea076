// Feeds arbitrary bytes to the reader (whatever it accepts must write and read back unchanged)
// and, as a text, to the writers (whatever they write must read back).

#include <json_io/parse.hpp>
#include <json_io/read.hpp>
#include <json_io/write.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

struct Sample {
    std::string name;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> lines;
};

json_io::Status read_value(const json_io::Value& v, Sample& s, json_io::Origin origin) {
    return json_io::read_record(v, origin, "Sample", json_io::required("name", s.name),
                                json_io::optional("port", s.port),
                                json_io::optional("lines", s.lines));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string written_text = json_io::write_compact(json_io::Value(text));
    auto text_again = json_io::parse(written_text);
    if (!text_again || json_io::write_compact(*text_again) != written_text) std::abort();

    auto value = json_io::parse(text);
    if (!value) return 0;
    for (const std::string& written :
         {json_io::write_compact(*value), json_io::write_pretty(*value)}) {
        auto again = json_io::parse(written);
        if (!again || !(*again == *value)) std::abort();
    }
    (void)json_io::read<Sample>(*value, json_io::Origin::Text);
    (void)json_io::read<Sample>(*value, json_io::Origin::Value);
    return 0;
}
