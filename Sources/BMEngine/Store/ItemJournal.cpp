/*
 * Stores journal entries in an append-only file as records framed by a length and a checksum.
 * encode builds a payload with Writer and puts an eight-byte header in front of it. decode reads
 * the same fields in the same order with Reader and rejects a payload that is short, has bytes
 * left over, or holds an unknown kind or enum text. ItemJournal::open opens the file and takes its
 * exclusive lock; entries reads the whole file and stops at the first record that fails; append
 * writes one record and cuts the file back to its last whole size when a write fails. clear and
 * remove empty or unlink the file while the lock is kept.
 */
#include "BMEngine/Store/ItemJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "BMPlatform/SystemError.h"

namespace tidora {

namespace {

// Each entry: payload length (4 bytes), checksum of the payload (4 bytes), payload. Numbers are
// little-endian; texts are a 4-byte length and their bytes; an optional text has a presence byte
// first. The payload starts with its kind (same layout for every kind).
constexpr std::uint8_t finishedKind = 1;
constexpr std::uint8_t pendingMoveKind = 2;
constexpr std::uint8_t pendingUpdateKind = 3;
constexpr std::uint8_t stagingKind = 4;

// Maps each Kind to the byte stored first in a payload; decode holds the reverse mapping, so a new
// kind must be added in both places. The last return is reached only for a value outside the enum.
std::uint8_t kindByte(JournalEntry::Kind kind) {
    switch (kind) {
    case JournalEntry::Kind::finished: return finishedKind;
    case JournalEntry::Kind::pendingMove: return pendingMoveKind;
    case JournalEntry::Kind::pendingUpdate: return pendingUpdateKind;
    case JournalEntry::Kind::staging: return stagingKind;
    }
    return finishedKind;
}
// The two u32 fields that come before each payload: its size, then its checksum.
constexpr std::size_t headerBytes = 8;
// Far above any real entry; a larger length can only be damage.
constexpr std::uint32_t maxPayloadBytes = 64u << 20;

// 32-bit FNV-1a over the payload bytes only. The header is not covered, so a damaged size field is
// caught when the checksum then runs over the wrong bytes or the length check fails.
std::uint32_t checksum(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Appends fields to a growing byte string in the layout Reader expects, integers least significant
// byte first: u32(0x01020304) appends 04 03 02 01.
class Writer {
public:
    void u8(std::uint8_t value) { m_bytes.push_back(static_cast<char>(value)); }
    void u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    // A negative value is written as its two's-complement bits; Reader::i64 casts them back to the
    // same value.
    void i64(std::int64_t value) {
        const auto bits = static_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    }
    void text(std::string_view value) {
        u32(static_cast<std::uint32_t>(value.size()));
        m_bytes.append(value);
    }
    void optionalText(const std::optional<std::string>& value) {
        u8(value ? 1 : 0);
        if (value) text(*value);
    }
    std::string& bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

// Reads a payload; any shortfall or bad value sets failed and yields empty values.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    // Also true when bytes remain unread, so a payload with extra bytes after its last field is
    // rejected, not only a short one.
    bool failed() const { return m_failed || m_pos != m_bytes.size(); }

    std::uint8_t u8() {
        if (!have(1)) return 0;
        return static_cast<std::uint8_t>(m_bytes[m_pos++]);
    }
    std::uint32_t u32() {
        if (!have(4)) return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t{static_cast<std::uint8_t>(m_bytes[m_pos++])} << (8 * i);
        return value;
    }
    std::int64_t i64() {
        if (!have(8)) return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t{static_cast<std::uint8_t>(m_bytes[m_pos++])} << (8 * i);
        return static_cast<std::int64_t>(value);
    }
    std::string text() {
        const std::uint32_t size = u32();
        // have checks the remaining bytes first, so a damaged length can never read past the
        // payload.
        if (!have(size)) return {};
        std::string value(m_bytes.substr(m_pos, size));
        m_pos += size;
        return value;
    }
    std::optional<std::string> optionalText() {
        const std::uint8_t present = u8();
        // Only 0 and 1 are valid presence bytes; any other value fails the reader, and no text is
        // read.
        if (present > 1) m_failed = true;
        if (present != 1) return std::nullopt;
        return text();
    }
    // Reads a text and converts it with E::fromRaw. An unknown text fails the reader and yields
    // E{}, which decode then throws away with the rest of the entry.
    template <class E>
    E raw() {
        const auto value = E::fromRaw(text());
        if (!value) m_failed = true;
        return value.value_or(E{});
    }

private:
    // Once failed, every later read fails too and returns an empty value, so decode can read all
    // fields in a row and check failed once at the end. m_pos never passes the size, so the
    // subtraction cannot wrap.
    bool have(std::size_t count) {
        if (m_failed || m_bytes.size() - m_pos < count) {
            m_failed = true;
            return false;
        }
        return true;
    }

    std::string_view m_bytes;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// The field order here must match decode exactly. The record is the header (payload size, then
// checksum) followed by the payload.
std::string encode(const JournalEntry& entry) {
    Writer payload;
    payload.u8(kindByte(entry.kind));
    payload.text(entry.operationID);
    payload.i64(entry.position);
    payload.i64(entry.updatedAt.microsecondsSince1970());
    const OperationItem& item = entry.item;
    payload.text(item.itemID);
    payload.text(item.path);
    payload.text(item.ruleID);
    payload.text(item.category.raw());
    payload.text(item.scope.raw());
    payload.i64(item.sizeBytes);
    payload.text(item.action.raw());
    payload.text(item.status.raw());
    payload.optionalText(item.message);
    payload.optionalText(item.storedPath);

    Writer record;
    record.u32(static_cast<std::uint32_t>(payload.bytes().size()));
    record.u32(checksum(payload.bytes()));
    record.bytes().append(payload.bytes());
    return std::move(record.bytes());
}

// An unknown kind byte rejects the entry at once; otherwise every field is read, and failure is
// checked only after the last one.
std::optional<JournalEntry> decode(std::string_view bytes) {
    Reader payload(bytes);
    const std::uint8_t kind = payload.u8();
    JournalEntry entry;
    switch (kind) {
    case finishedKind: entry.kind = JournalEntry::Kind::finished; break;
    case pendingMoveKind: entry.kind = JournalEntry::Kind::pendingMove; break;
    case pendingUpdateKind: entry.kind = JournalEntry::Kind::pendingUpdate; break;
    case stagingKind: entry.kind = JournalEntry::Kind::staging; break;
    default: return std::nullopt;
    }
    entry.operationID = payload.text();
    entry.position = payload.i64();
    entry.updatedAt = Date::fromMicrosecondsSince1970(payload.i64());
    OperationItem& item = entry.item;
    item.itemID = payload.text();
    item.path = payload.text();
    item.ruleID = payload.text();
    item.category = payload.raw<CleanCategory>();
    item.scope = payload.raw<ItemScope>();
    item.sizeBytes = payload.i64();
    item.action = payload.raw<ItemAction>();
    item.status = payload.raw<ItemStatus>();
    item.message = payload.optionalText();
    item.storedPath = payload.optionalText();
    if (payload.failed()) return std::nullopt;
    return entry;
}

// Compares the device and inode of the open descriptor with what the path names now; false when
// the name is gone or either stat fails.
bool sameFile(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

std::unique_ptr<ItemJournal> ItemJournal::open(const std::filesystem::path& path, Create create) {
    // A store that closes its journal deletes the file before it lets go of the lock, so a file we
    // lock may already be gone from its name; then the name is tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_APPEND makes every write land at the current end of the file; 0600 applies only when
        // the file is created here.
        const int flags = O_RDWR | O_APPEND | O_CLOEXEC | (create == Create::yes ? O_CREAT : 0);
        const int fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0) {
            if (errno == ENOENT && create == Create::no) return nullptr;
            throw SystemError("Could not open " + path.string(), errno);
        }
        // Non-blocking: a lock held by another store gives nullptr at once instead of waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return nullptr;
            throw SystemError("Could not lock " + path.string(), error);
        }
        // The locked file may have been unlinked between open and flock. Only when the path still
        // names it is the journal returned, with the file's current size as its count of
        // whole-entry bytes.
        if (sameFile(fd, path)) {
            struct stat info {};
            ::fstat(fd, &info);
            return std::unique_ptr<ItemJournal>(new ItemJournal(path, fd, info.st_size));
        }
        ::close(fd);
    }
    // All eight rounds found the locked file gone from its name; this is reported as EAGAIN.
    throw SystemError("Could not open " + path.string(), EAGAIN);
}

ItemJournal::ItemJournal(std::filesystem::path path, int fd, std::int64_t size)
    : m_path(std::move(path)), m_fd(fd), m_size(size) {}

ItemJournal::~ItemJournal() { ::close(m_fd); }

// Reads with pread from offset 0, so the descriptor's file position plays no part; it retries on
// EINTR and stops when a read returns 0.
std::vector<JournalEntry> ItemJournal::entries() const {
    std::string bytes;
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw SystemError("Could not read " + m_path.string(), errno);
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    std::vector<JournalEntry> entries;
    std::string_view rest(bytes);
    // Any of these stops the loop: a tail shorter than a header, a size above maxPayloadBytes or
    // past the end, a checksum mismatch, or a failed decode. The entries parsed before that point
    // are returned.
    while (rest.size() >= headerBytes) {
        Reader header(rest.substr(0, headerBytes));
        const std::uint32_t size = header.u32();
        const std::uint32_t sum = header.u32();
        if (size > maxPayloadBytes || rest.size() - headerBytes < size) break;
        const std::string_view payload = rest.substr(headerBytes, size);
        if (checksum(payload) != sum) break;
        auto entry = decode(payload);
        if (!entry) break;
        entries.push_back(std::move(*entry));
        rest.remove_prefix(headerBytes + size);
    }
    return entries;
}

// Loops because write may take fewer bytes than it was given.
void ItemJournal::append(const JournalEntry& entry) {
    const std::string record = encode(entry);
    std::string_view rest(record);
    while (!rest.empty()) {
        const ssize_t written = ::write(m_fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        // A write that returns 0 is reported as EIO, so the loop cannot spin.
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            // A part of the entry left behind would hide every later one from the reader.
            while (::ftruncate(m_fd, m_size) != 0 && errno == EINTR) {
            }
            throw SystemError("Could not write " + m_path.string(), error);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // m_size grows only after the whole record is written, so it stays the point that the next
    // failed append is cut back to.
    m_size += static_cast<std::int64_t>(record.size());
}

// Retries on EINTR. The file keeps its name and lock, and m_size is reset to match the empty file.
void ItemJournal::clear() {
    while (::ftruncate(m_fd, 0) != 0) {
        if (errno != EINTR) throw SystemError("Could not empty " + m_path.string(), errno);
    }
    m_size = 0;
}

// Only the name is unlinked; the descriptor and its lock stay until destruction. A name that is
// already gone is not an error.
void ItemJournal::remove() {
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
        throw SystemError("Could not remove " + m_path.string(), errno);
}

}  // namespace tidora
