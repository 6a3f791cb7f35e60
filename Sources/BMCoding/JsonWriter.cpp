/*
 * Turns a Json tree into compact or pretty text without recursion. writeJson makes a one-shot
 * Writer. Its write method first sends the root through writeValue, which writes scalars and empty
 * containers whole; for any other container it writes the opening bracket and pushes an Open
 * frame. The loop then takes the innermost frame and writes its next element or member, with
 * comma, indentation and key, handing the value back to writeValue. It closes the frame once the
 * frame is used up. m_path follows the value being written, so an EncodingError names where the
 * bad number or text sits.
 */
#include "BMCoding/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "BMCoding/CodingError.h"
#include "BMCoding/Unicode.h"

namespace tidora {

namespace {

// Iterative, with an explicit stack of open containers, so that no nesting depth can exhaust the
// call stack.
class Writer {
public:
    // Only the pretty layout changes the output: newlines, indentation and spaces around the
    // colon. The tokens are the same in both layouts.
    explicit Writer(JsonLayout layout) : m_pretty(layout == JsonLayout::pretty) {}

    // Each turn takes m_open.back() afresh, because writeValue may push a frame and move the
    // vector's storage. The loop ends once the root's own container, if any, is closed.
    std::string write(const Json& root) {
        writeValue(root);
        while (!m_open.empty()) {
            Open& top = m_open.back();
            const std::size_t depth = m_open.size();
            if (top.value->isArray()) {
                const auto& array = top.value->array();
                // A nonzero index means the previous element's step is still on m_path, so it is
                // dropped before the next element or the closing bracket.
                if (top.index > 0) m_path.pop();
                if (top.index == array.size()) {
                    // depth counts this container's own frame, so the bracket sits one level left
                    // of the elements: pretty [1] is "[", "\n  1", "\n]".
                    close(']', depth);
                    continue;
                }
                if (top.index > 0) m_out += ',';
                newline(depth);
                m_path.pushIndex(top.index);
                // The index moves on before writeValue runs, since writeValue may push a frame and
                // leave `top` dangling.
                writeValue(array[top.index++]);
            } else {
                if (top.member != top.value->object().begin()) m_path.pop();
                if (top.member == top.value->object().end()) {
                    close('}', depth);
                    continue;
                }
                if (top.member != top.value->object().begin()) m_out += ',';
                newline(depth);
                // The member iterator moves on before key and value are written, for the same
                // reason as the array index.
                const auto& [key, member] = *top.member++;
                m_path.pushKey(key);
                writeString(key);
                m_out += m_pretty ? " : " : ":";
                writeValue(member);
            }
        }
        // m_out is moved out, so a Writer serves one write only.
        return std::move(m_out);
    }

private:
    // value points into the caller's tree, which must outlive write. Arrays use index and objects
    // use member.
    struct Open {
        const Json* value;
        std::size_t index = 0;                // arrays: next element
        Json::Object::const_iterator member;  // objects: next member
    };

    // Writes a scalar or an empty container whole; opens any other container.
    void writeValue(const Json& value) {
        switch (value.type()) {
        case Json::Type::null: m_out += "null"; break;
        case Json::Type::boolean: m_out += value.boolean() ? "true" : "false"; break;
        case Json::Type::integer: m_out += std::to_string(value.integer()); break;
        case Json::Type::unsignedInteger: m_out += std::to_string(value.unsignedInteger()); break;
        case Json::Type::floating: writeDouble(value.floating()); break;
        case Json::Type::string: writeString(value.string()); break;
        case Json::Type::array:
            if (value.array().empty()) {
                m_out += "[]";
            } else {
                m_out += '[';
                m_open.push_back({&value, 0, {}});
            }
            break;
        case Json::Type::object:
            if (value.object().empty()) {
                m_out += "{}";
            } else {
                m_out += '{';
                m_open.push_back({&value, 0, value.object().begin()});
            }
            break;
        }
    }

    void close(char bracket, std::size_t depth) {
        m_open.pop_back();
        newline(depth - 1);
        m_out += bracket;
    }

    void newline(std::size_t depth) {
        if (!m_pretty) return;
        m_out += '\n';
        m_out.append(depth * 2, ' ');
    }

    void writeDouble(double value) {
        // JSON has no spelling for NaN or infinities, so they are refused with the value's path.
        if (!std::isfinite(value)) {
            throw EncodingError(m_path.text(),
                                "Unable to encode a non-finite number (NaN or infinity) in JSON.");
        }
        char buffer[32];
        // With no format given, to_chars writes the shortest text that reads back as the same
        // double, so 0.1 becomes "0.1".
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, result.ptr);
    }

    void writeString(const std::string& text) {
        // The whole string is checked before any byte is written. For a key, m_path already holds
        // that key.
        if (!Unicode::isValidUTF8(text)) {
            throw EncodingError(m_path.text(), "Unable to encode text that is not valid UTF-8.");
        }
        static constexpr char hex[] = "0123456789abcdef";
        m_out += '"';
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            default:
                if (c < 0x20) {
                    m_out += "\\u00";
                    m_out += hex[c >> 4];
                    m_out += hex[c & 0x0F];
                } else {
                    m_out += ch;
                }
            }
        }
        m_out += '"';
    }

    bool m_pretty;
    std::string m_out;
    // The key and index steps down to the value being written, used only to name it in errors.
    CodingPath m_path;
    std::vector<Open> m_open;
};

}  // namespace

std::string writeJson(const Json& value, JsonLayout layout) { return Writer(layout).write(value); }

}  // namespace tidora
