// Output of the tesserin program; see cli_output.h.
#include "cli_output.h"

#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence starting at text[at], or 0 when
// the bytes there are not one (overlong forms and surrogates included).
std::string::size_type Utf8SequenceLength(const std::string& text, std::string::size_type at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::string::size_type length = 0;
    unsigned int lowest = 0;
    // 0xC0 and 0xC1 could only lead overlong two-byte forms, and 0x80 to 0xBF only continue a
    // sequence, so neither group is taken as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop reads ahead: a sequence cut off by the end of the text counts as
    // malformed.
    if (at + length > text.size()) return 0;
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3
    // A9 the lead gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    unsigned int codePoint = lead & (0xFFu >> (length + 1));
    for (std::string::size_type k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // The bit patterns alone would let E0 80 80 through as 0, below the 0x800 where three bytes
    // start, and F4 90 80 80 as 0x110000, past the last code point.
    if (codePoint < lowest || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

void AppendUnicodeEscape(std::string& out, unsigned int value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", value);
    out += escape;
}

}  // namespace

std::string FormatVariableLines(const VariableList& variables) {
    std::string out;
    for (const auto& variable : variables) {
        out += variable.first;
        out += '=';
        out += variable.second;
        out += '\n';
    }
    return out;
}

std::string FormatErrorLine(const CliError& error) {
    return error.error + ": " + error.diagnostics + "\n";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::string::size_type at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const std::string::size_type length = Utf8SequenceLength(text, at);
            if (length > 0) {
                out.append(text, at, length);
                at += length;
            } else {
                AppendUnicodeEscape(out, byte);
                ++at;
            }
            continue;
        }
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    AppendUnicodeEscape(out, byte);
                } else {
                    out += static_cast<char>(byte);
                }
        }
        ++at;
    }
    out += '"';
    return out;
}

std::string FormatJsonOutcome(const VariableList& variables, const CliError* error) {
    std::string out = "{\"variables\":[";
    for (VariableList::size_type i = 0; i < variables.size(); ++i) {
        if (i > 0) out += ',';
        // Pairs in an array keep the order and any repeated name, which an object keyed by name
        // would not guarantee.
        out += '[';
        out += JsonString(variables[i].first);
        out += ',';
        out += JsonString(variables[i].second);
        out += ']';
    }
    out += "],\"error\":";
    if (error == nullptr) {
        out += "null";
    } else {
        out += "{\"error\":" + JsonString(error->error) +
               ",\"diagnostics\":" + JsonString(error->diagnostics) + "}";
    }
    out += "}\n";
    return out;
}
