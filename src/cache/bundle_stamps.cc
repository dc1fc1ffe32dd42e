#include "cache/bundle_stamps.h"

#include <charconv>

#include "bundles/bundle.h"
#include "platform/file_stamp.h"
#include "store/prefs_store.h"
#include "values/string.h"

namespace qr {
namespace {

constexpr std::string_view kStampsPrefKey = "cachewright bundle stamps";
constexpr int kPrefDomain = 8;
constexpr std::string_view kInfoKey = "Info";
constexpr std::string_view kStampKey = "Stamp";

// The six fields of a stamp as one string of decimal numbers: one value to
// parse per bundle instead of six keys and six numbers, in a record that a
// warm run reads whole.
std::string stampText(const FileStamp& stamp) {
  std::string text;
  for (int64_t field :
       {int64_t(stamp.device), int64_t(stamp.inode), int64_t(stamp.size), int64_t(stamp.mode),
        nanoseconds(stamp.modified), nanoseconds(stamp.changed)}) {
    if (!text.empty()) text += ' ';
    text += std::to_string(field);
  }
  return text;
}

// Exactly six numbers with one space between them; anything else matches no file.
std::optional<FileStamp> parseStamp(std::string_view text) {
  int64_t fields[6];
  const char* at = text.data();
  const char* const end = at + text.size();
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && (at == end || *at++ != ' ')) return std::nullopt;
    auto [next, error] = std::from_chars(at, end, fields[i]);
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  FileStamp stamp;
  stamp.device = dev_t(fields[0]);
  stamp.inode = ino_t(fields[1]);
  stamp.size = off_t(fields[2]);
  stamp.mode = mode_t(fields[3]);
  stamp.modified = fromNanoseconds(fields[4]);
  stamp.changed = fromNanoseconds(fields[5]);
  return stamp;
}

Ref<Dictionary> describe(const FileStamp& stamp, Dictionary& info) {
  auto entry = make<MutableDictionary>();
  entry->set(kStampKey, String::make(stampText(stamp)));
  entry->set(kInfoKey, Ref<Dictionary>(&info));
  return entry;
}

std::optional<FileStamp> stampOf(const Dictionary& entry) {
  String* text = entry.getAs<String>(kStampKey);
  return text ? parseStamp(text->narrow()) : std::nullopt;
}

}  // namespace

BundleStamps& BundleStamps::shared() {
  static BundleStamps* const stamps = new BundleStamps;
  return *stamps;
}

void BundleStamps::consult() {
  kept_.clear();
  unchanged_.clear();
  changed_ = false;
  stored_ = storedDictionaryPrintingPref(*String::make(kStampsPrefKey), kPrefDomain);
  if (!stored_) {
    Bundle::takeRememberedInfoFrom(nullptr);
    return;
  }
  // Looked up as each bundle is first opened, rather than handed over whole:
  // a run opens every bundle once, and most records are never otherwise read.
  Bundle::takeRememberedInfoFrom(
      [stored = stored_](const std::string& path) -> std::optional<Bundle::RememberedInfo> {
        auto* entry = stored->getAs<Dictionary>(path);
        Dictionary* info = entry ? entry->getAs<Dictionary>(kInfoKey) : nullptr;
        std::optional<FileStamp> stamp = info ? stampOf(*entry) : std::nullopt;
        if (!stamp) return std::nullopt;
        return Bundle::RememberedInfo{*stamp, Ref<Dictionary>(info)};
      });
}

void BundleStamps::keep(const URL& module) {
  Ref<Bundle> bundle = Bundle::open(module);
  std::optional<FileStamp> stamp = bundle ? bundle->provenInfoStamp() : std::nullopt;
  if (!stamp) return;
  Dictionary* info = bundle->infoDictionary();
  // A bundle that took its Info dictionary from the stored record keeps that
  // record as it is: the bundle took it only because the file showed the
  // record's stamp.
  auto* record = stored_ ? stored_->getAs<Dictionary>(bundle->path()) : nullptr;
  if (record && record->get(kInfoKey) == info) {
    unchanged_.insert(record);
    kept_.emplace_back(std::move(bundle), Ref<Dictionary>(record));
  } else {
    changed_ = true;
    kept_.emplace_back(std::move(bundle), describe(*stamp, *info));
  }
}

void BundleStamps::save() {
  // The usual run: every stored record kept as it is, and no other.
  if (stored_ && !changed_ && unchanged_.size() == stored_->count()) return;
  auto record = make<MutableDictionary>();
  for (const auto& [bundle, entry] : kept_) record->set(String::make(bundle->path()), entry);
  if (stored_ ? stored_->isEqual(*record) : record->isEmpty()) return;
  if (setPrintingPref(*String::make(kStampsPrefKey), *record, kPrefDomain))
    stored_ = record->copy();
}

}  // namespace qr
