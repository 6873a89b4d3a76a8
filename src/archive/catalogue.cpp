#include "archive/catalogue.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "archive/key_index.h"

namespace tess {

// --- HeaderList ---

std::uint64_t foldedKeyHash(std::string_view key) noexcept { return hashKey(key, true) | 1u; }  // 0 marks an empty slot

namespace {
std::uint64_t foldedHash(std::string_view key) { return foldedKeyHash(key); }
}  // namespace

std::size_t HeaderList::locate(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.hash == 0 || (slot.hash == hash && equalFolded(items_[slot.head].key, key))) return i;
    }
}

void HeaderList::rehash(std::size_t capacity) const {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.hash == 0) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].hash != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

// Backward-shift deletion keeps every probe sequence unbroken.
void HeaderList::eraseSlot(std::size_t hole) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = (hole + 1) & mask; slots_[j].hash != 0; j = (j + 1) & mask) {
        const std::size_t home = slots_[j].hash & mask;
        const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!stays) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{};
}

const HeaderList::Item* HeaderList::append(const EntryHeader& header, std::string_view key, EntryPlace place) {
    Item& added = items_.emplace_back();
    added.header = header;
    if (key.size() > keyRoom_) {
        constexpr std::size_t kBlock = std::size_t{1} << 18;
        keyRoom_ = std::max(kBlock, key.size());
        keyBlocks_.push_back(std::make_unique_for_overwrite<char[]>(keyRoom_));
        keyFree_ = keyBlocks_.back().get();
    }
    std::copy(key.begin(), key.end(), keyFree_);
    added.key = std::string_view(keyFree_, key.size());
    keyFree_ += key.size();
    keyRoom_ -= key.size();
    added.offset_ = (place.offset & Item::kOffsetBits) | (place.pending ? Item::kPending : 0);
    added.self_ = static_cast<std::uint32_t>(items_.size() - 1);
    added.previousSame_ = kNone;
    added.nextSame_ = kNone;
    ++live_;
    if (!place.pending) {
        ++savedLive_;
        savedStored_ += header.storedSize;
    }
    return &added;
}

void HeaderList::index() const {
    if (indexed_ == items_.size()) return;
    // Room for every key at a load of at most a half.
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, (keyCount_ + items_.size() - indexed_) * 2));
    if (wanted > slots_.size()) rehash(wanted);
    for (; indexed_ < items_.size(); ++indexed_)
        if (!items_[indexed_].removed()) chain(static_cast<std::uint32_t>(indexed_));
}

void HeaderList::chain(std::uint32_t at) const {
    Item& item = items_[at];
    const std::uint64_t hash = foldedHash(item.key);
    Slot& slot = slots_[locate(item.key, hash)];
    if (slot.hash == 0) {
        slot = Slot{hash, at, at};
        ++keyCount_;
        return;
    }
    // Items are only appended, so a new duplicate goes to the end of its chain.
    items_[slot.tail].nextSame_ = at;
    item.previousSame_ = slot.tail;
    slot.tail = at;
}

const EntrySummary* HeaderList::find(std::string_view key) const {
    index();
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[locate(key, foldedHash(key))];
    return slot.hash == 0 ? nullptr : &items_[slot.head].header;
}

bool HeaderList::remove(std::string_view key) {
    index();
    if (slots_.empty()) return false;
    const std::size_t at = locate(key, foldedHash(key));
    if (slots_[at].hash == 0) return false;
    std::uint32_t current = slots_[at].head;
    while (current != kNone && items_[current].key != key) current = items_[current].nextSame_;
    if (current == kNone) return false;
    unlink(at, items_[current]);
    return true;
}

bool HeaderList::remove(const Item* item) {
    if (item == nullptr || item->self_ >= items_.size() || &items_[item->self_] != item || item->removed())
        return false;
    if (item->self_ >= indexed_) {
        // Not in the index yet (a delete before any look-up): the mark is
        // enough, and indexing passes the item by, so deleting one member of a
        // million does not index the million.
        markRemoved(items_[item->self_]);
        return true;
    }
    if (slots_.empty()) return false;
    const std::size_t at = locate(item->key, foldedHash(item->key));
    if (slots_[at].hash == 0) return false;
    unlink(at, items_[item->self_]);
    return true;
}

void HeaderList::unlink(std::size_t at, Item& item) {
    const std::uint32_t before = item.previousSame_;
    const std::uint32_t after = item.nextSame_;
    if (before != kNone) items_[before].nextSame_ = after;
    if (after != kNone) items_[after].previousSame_ = before;
    if (before == kNone && after != kNone) slots_[at].head = after;
    if (before != kNone && after == kNone) slots_[at].tail = before;
    if (before == kNone && after == kNone) {
        eraseSlot(at);
        --keyCount_;
    }
    markRemoved(item);
    item.previousSame_ = item.nextSame_ = kNone;
}

void HeaderList::markRemoved(Item& item) {
    item.offset_ |= Item::kRemoved;
    --live_;
    if (!item.place().pending) {
        --savedLive_;
        savedStored_ -= item.header.storedSize;
    }
}

void HeaderList::clear() {
    items_ = {};
    slots_ = {};
    keyBlocks_.clear();  // the blocks go; the vector's own room is small
    keyFree_ = nullptr;
    keyRoom_ = 0;
    live_ = 0;
    savedLive_ = 0;
    savedStored_ = 0;
    indexed_ = 0;
    keyCount_ = 0;
}

const HeaderList::Item& HeaderList::Items::back() const {
    std::size_t at = items_.size();
    while (items_[at - 1].removed()) --at;
    return items_[at - 1];
}

// --- DeleteList ---

void DeleteList::append(std::string key, std::uint64_t savedOffset) {
    offsets_.push_back(savedOffset);
    keys_.push_back(std::move(key));
}

bool DeleteList::contains(std::uint64_t savedOffset) const {
    return std::find(offsets_.begin(), offsets_.end(), savedOffset) != offsets_.end();
}

std::vector<std::uint64_t> DeleteList::sortedOffsets() const {
    std::vector<std::uint64_t> sorted = offsets_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void DeleteList::clear() {
    keys_.clear();
    offsets_.clear();
}

// --- MemberList ---

void MemberList::insertTop(std::string key, const HeaderList::Item* entry) {
    Row row{entry, kNone, false};
    // A row shares its entry's key; only a row without one (or, should a
    // caller ever pass another, with a different key) keeps its own.
    if (entry == nullptr || entry->key != key) {
        row.ownKey = static_cast<std::uint32_t>(ownKeys_.size());
        ownKeys_.push_back(std::move(key));
    }
    rows_.push_front(row);
}

void MemberList::insertTop(const HeaderList::Item* entry) { rows_.push_front(Row{entry, kNone, false}); }

MemberEntry MemberList::memberAt(std::size_t row) const {
    const Row& r = rows_[row];
    MemberEntry member{std::string(keyAt(row)), std::nullopt};
    if (r.entry != nullptr) member.place = r.entry->place();
    return member;
}

void MemberList::removeAt(std::size_t row) {
    if (row >= rows_.size()) return;
    if (rows_[row].selected) --selectedCount_;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

void MemberList::removeRows(const std::vector<std::size_t>& ascending) {
    if (ascending.empty()) return;
    auto out = rows_.begin() + static_cast<std::ptrdiff_t>(ascending.front());
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        const std::size_t row = ascending[i];
        if (rows_[row].selected) --selectedCount_;
        // The rows between this one and the next listed close up.
        const std::size_t next = i + 1 < ascending.size() ? ascending[i + 1] : rows_.size();
        out = std::move(rows_.begin() + static_cast<std::ptrdiff_t>(row) + 1,
                        rows_.begin() + static_cast<std::ptrdiff_t>(next), out);
    }
    rows_.erase(out, rows_.end());
}

void MemberList::clear() {
    rows_ = {};
    ownKeys_ = {};
    selectedCount_ = 0;
}

void MemberList::selectAll(bool selected) {
    for (Row& r : rows_) r.selected = selected;
    selectedCount_ = selected ? rows_.size() : 0;
}

void MemberList::setSelectedRange(std::size_t first, std::size_t last, bool selected) {
    if (first > last || first >= rows_.size()) return;
    last = std::min(last, rows_.size() - 1);
    const auto end = rows_.begin() + static_cast<std::ptrdiff_t>(last) + 1;
    for (auto it = rows_.begin() + static_cast<std::ptrdiff_t>(first); it != end; ++it) {
        if (it->selected == selected) continue;
        it->selected = selected;
        selected ? ++selectedCount_ : --selectedCount_;
    }
}

std::string MemberList::lastSelectedKey() const {
    const std::optional<std::size_t> row = lastSelectedRow();
    return row ? std::string(keyAt(*row)) : std::string();
}

std::optional<std::size_t> MemberList::lastSelectedRow() const {
    if (selectedCount_ == 0) return std::nullopt;
    for (std::size_t i = rows_.size(); i-- > 0;)
        if (rows_[i].selected) return i;
    return std::nullopt;
}

std::vector<std::size_t> MemberList::selectedRows() const {
    std::vector<std::size_t> out;
    out.reserve(selectedCount_);
    forEachSelected([&out](std::size_t row) { out.push_back(row); });
    return out;
}

namespace {

// Upper-cases the ASCII letters of `text` in place, eight bytes at a time: a
// million keys are folded at the speed of memory. Bytes beyond ASCII stay.
void foldAscii(char* text, std::size_t size) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        const std::uint64_t low7 = word & ~kHigh;
        // The high bit of a byte is set from 'a' up, and from past 'z' up.
        const std::uint64_t fromA = low7 + (0x80 - 'a') * kOnes;
        const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;
        const std::uint64_t lower = fromA & ~pastZ & ~word & kHigh;
        word ^= lower >> 2;  // 0x20 in each small letter
        std::memcpy(text + i, &word, 8);
    }
    for (; i < size; ++i) text[i] = upperAscii(text[i]);
}

}  // namespace

void FoldedKeys::build(const MemberList& rows) {
    restart();
    buildSome(rows, rows.size());
}

void FoldedKeys::restart() {
    text_.clear();
    starts_.clear();
    complete_ = false;
}

bool FoldedKeys::buildSome(const MemberList& rows, std::size_t count) {
    if (complete_) return true;
    const std::size_t first = starts_.size();
    if (first == 0) {
        // The room is for keys of a usual length: pages are only touched as
        // they are written, and longer keys grow the text as they come.
        text_.reserve(rows.size() * 32);
        starts_.reserve(rows.size() + 1);
    }
    const std::size_t left = rows.size() > first ? rows.size() - first : 0;
    const std::size_t last = first + std::min(count, left);
    if (first < last) {
        // The keys of this part are copied end to end, then folded in one pass.
        const std::size_t from = text_.size();
        auto it = rows.rows_.begin() + static_cast<std::ptrdiff_t>(first);
        for (std::size_t row = first; row < last; ++row, ++it) {
            starts_.push_back(text_.size());
            text_.append(rows.keyOf(*it));
        }
        foldAscii(text_.data() + from, text_.size() - from);
    }
    if (last < rows.size()) return false;
    starts_.push_back(text_.size());
    complete_ = true;
    return true;
}

void FoldedKeys::clear() {
    text_ = {};
    starts_ = {};
    complete_ = false;
}

namespace {

// Where `text` (not empty) first starts in [from, end), or null. Keys are
// short and a filter's first letters match nearly every one of a million:
// the first byte is found by memchr, the rest compared in place, without the
// set-up of a library search at every match.
const char* findText(const char* from, const char* end, std::string_view text) {
    const std::size_t n = text.size();
    const char first = text[0];
    while (static_cast<std::size_t>(end - from) >= n) {
        const auto* at =
            static_cast<const char*>(std::memchr(from, first, static_cast<std::size_t>(end - from) - n + 1));
        if (!at) return nullptr;
        std::size_t i = 1;
        while (i < n && at[i] == text[i]) ++i;
        if (i == n) return at;
        from = at + 1;
    }
    return nullptr;
}

}  // namespace

std::vector<std::uint32_t> FoldedKeys::rowsContaining(std::string_view upperText,
                                                      const std::vector<std::uint32_t>* within) const {
    std::vector<std::uint32_t> out;
    if (upperText.empty()) {
        if (within) return *within;
        out.resize(rows());
        for (std::size_t row = 0; row < out.size(); ++row) out[row] = static_cast<std::uint32_t>(row);
        return out;
    }
    const char* text = text_.data();
    if (within) {
        out.reserve(within->size());
        for (const std::uint32_t row : *within)
            if (row < rows() && findText(text + starts_[row], text + starts_[row + 1], upperText)) out.push_back(row);
        return out;
    }
    // One search through all the keys; a match is the row it starts in when
    // it ends within that row's key, and the search goes on from the next row.
    const char* const end = text + text_.size();
    const char* at = text;
    std::size_t row = 0;
    while ((at = findText(at, end, upperText)) != nullptr) {
        const auto from = static_cast<std::size_t>(at - text);
        // Matches come in order, so the row walks forward: one pass over the
        // starts in all, where a binary search per match of a million would
        // jump about the table.
        while (starts_[row + 1] <= from) ++row;
        if (from + upperText.size() <= starts_[row + 1]) {
            out.push_back(static_cast<std::uint32_t>(row));
            at = text + starts_[row + 1];
        } else {
            ++at;
        }
    }
    return out;
}

// --- column texts ---

namespace {
char* twoDigits(char* out, unsigned value) noexcept {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}
}  // namespace

char* writeModifiedText(char* out, std::uint16_t dosDate, std::uint16_t dosTime) noexcept {
    // Every field of a DOS date and time fits its width: month 0..15, day
    // 0..31, year 1980..2107, hour 0..31, minute 0..63.
    const unsigned year = (dosDate >> 9) + 1980u;
    out = twoDigits(out, (dosDate >> 5) & 0x0Fu);
    *out++ = '-';
    out = twoDigits(out, dosDate & 0x1Fu);
    *out++ = '-';
    out = twoDigits(out, year / 100);
    out = twoDigits(out, year % 100);
    *out++ = ' ';
    out = twoDigits(out, dosTime >> 11);
    *out++ = ':';
    return twoDigits(out, (dosTime >> 5) & 0x3Fu);
}

char* writeDecimal(char* out, std::uint64_t value) noexcept {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

std::string_view cipherNameView(std::uint16_t flags) noexcept {
    static constexpr std::string_view kNames[4] = {"Diamond2", "BlowFish", "CAST-128", "DES"};
    return kNames[cipherCode(cipherOf(flags))];
}

std::string_view flagsTextView(std::uint16_t flags) noexcept {
    static constexpr std::string_view kTexts[2][4] = {{"RAW-MD5", "RAW-SHA1", "RAW-RMD", "RAW-"},
                                                      {"CPR-MD5", "CPR-SHA1", "CPR-RMD", "CPR-"}};
    return kTexts[(flags & kFlagCompressed) ? 1 : 0][(flags >> 4) & 3u];  // code 3 names no digest
}

std::string modifiedText(std::uint16_t dosDate, std::uint16_t dosTime) {
    std::string text(kModifiedTextLength, ' ');
    writeModifiedText(text.data(), dosDate, dosTime);
    return text;
}

std::string cipherName(std::uint16_t flags) { return std::string(cipherNameView(flags)); }

std::string flagsText(std::uint16_t flags) { return std::string(flagsTextView(flags)); }

std::string columnText(const EntrySummary& header, int column) {
    switch (column) {
        case 1:
            return modifiedText(header.date, header.time);
        case 2:
            return std::to_string(header.fileSize);
        case 3:
            return cipherName(header.flags);
        case 4:
            return flagsText(header.flags);
        default:
            return {};
    }
}

}  // namespace tess
