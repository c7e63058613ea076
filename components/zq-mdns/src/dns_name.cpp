/*
 * Converts names between label lists and dotted text and compares them without regard to ASCII
 * case. name_key gives the lower-case text that serves as a map key, so two spellings of one name
 * find the same entry.
 */
#include "zq_mdns/dns_message.hpp"

namespace zq_mdns {
namespace {

// Bytes outside A to Z stay as they are, whatever the locale, so UTF-8 labels pass through
// unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_label(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string to_text(const Name& name) {
    std::string text;
    for (const std::string& label : name.labels) {
        text += label;
        text += '.';
    }
    return text.empty() ? "." : text;
}

Name name_from_text(std::string_view text) {
    Name name;
    // A final dot adds no label, but "a..b" gives an empty middle label, which encode_query later
    // refuses.
    while (!text.empty()) {
        std::size_t dot = text.find('.');
        name.labels.emplace_back(text.substr(0, dot));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return name;
}

bool same_name(const Name& a, const Name& b) {
    if (a.labels.size() != b.labels.size()) return false;
    for (std::size_t i = 0; i < a.labels.size(); ++i) {
        if (!same_label(a.labels[i], b.labels[i])) return false;
    }
    return true;
}

std::string name_key(const Name& name) {
    std::string key = to_text(name);
    for (char& c : key) c = ascii_lower(c);
    return key;
}

}  // namespace zq_mdns
