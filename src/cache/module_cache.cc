/*
 * Keeps one process-wide dictionary, keyed by each module's absolute URL string, of what printer
 * modules answered per connection type and what IO modules answered about their connection and
 * browser, kept in the preferences store between runs. Every reader and writer goes through
 * cacheDict(), which loads the dictionary on first use. An entry counts only while its "Bundle
 * Version" equals the module bundle's current short version, and currentEntry() drops a stale
 * entry whole. Changes set dirty_, writeCache() stores only when dirty_ is set, and
 * writeToFd()/readFromFd() carry the same dictionary as an XML property list over a file
 * descriptor.
 */
#include "cache/module_cache.h"

#include <initializer_list>

#include "bundles/bundle.h"
#include "platform/file_io.h"
#include "platform/locations.h"
#include "platform/log.h"
#include "platform/short_run_memory.h"
#include "plist/property_list.h"
#include "store/prefs_store.h"
#include "values/deep_copy.h"

namespace qr {
namespace {

constexpr std::string_view kCachePrefKey = "pmcache 5";
constexpr int kCachePrefDomain = 8;
constexpr std::string_view kBundleVersionKey = "Bundle Version";
constexpr std::string_view kConnectionTypeKey = "kIOMConnectionType";
constexpr std::string_view kBrowserPathKey = "kIOMBrowserPath";
constexpr std::string_view kIconsKey = "Printer Browser Icons";

// Any failure here, including a top-level value that is not a dictionary, gives null, so
// cacheDict() falls through to an empty dictionary.
Ref<Object> loadDefaultCacheResource() {
  auto framework = Bundle::open(frameworkBundlePath());
  if (!framework) return nullptr;
  auto path = framework->resourcePath("com.varnex.pmcache", "xml");
  if (!path) return nullptr;
  auto value = readPropertyListFile(*path);
  if (!value || value->kind() != TypeKind::Dictionary) return nullptr;
  return value;
}

// A value the store cannot carry would make the whole store unwritable, so
// the answer holding it is left out instead.
bool storable(std::initializer_list<const Object*> values) {
  // Null values are skipped, so a missing connection or version does not stop an answer from being
  // cached.
  for (const Object* value : values)
    if (value && !canWriteXMLPropertyList(*value)) return false;
  return true;
}

void logUnstorable(const URL* module, const String* connection) {
  log("Not caching the answer of %@ for %@: it holds a value the store cannot carry", module,
      connection);
}

// A missing value or any other kind gives null, so a hand-edited number under a string key reads
// as absent.
String* stringValue(Object* value) {
  return value && value->kind() == TypeKind::String ? static_cast<String*>(value) : nullptr;
}

}  // namespace

QuarrinModuleCache& QuarrinModuleCache::defaultCache() {
  static QuarrinModuleCache* const cache = new QuarrinModuleCache();
  return *cache;
}

// Loading tries the store, then the framework's bundled default, then an empty dictionary; the
// default is deep-copied so that every level is mutable.
MutableDictionary& QuarrinModuleCache::cacheDict() {
  if (cacheDict_) return *cacheDict_;
  // Only the top level is copied from the store's shared, immutable value:
  // an entry becomes a mutable copy of its own when it is changed (entryFor),
  // so a run that changes little copies little.
  Ref<MutableDictionary> loaded;
  if (Ref<Dictionary> stored =
          storedDictionaryPrintingPref(*String::make(kCachePrefKey), kCachePrefDomain))
    loaded = stored->mutableCopy();
  if (!loaded) {
    if (Ref<Object> source = loadDefaultCacheResource())
      loaded = cast<MutableDictionary>(deepCopy(*source, Mutability::MutableContainersAndLeaves));
  }
  if (!loaded) {
    log("Could not load internal printer module cache.");
    loaded = make<MutableDictionary>();
  }
  // cacheDict_ is still null here, so setCacheDict marks the cache dirty and the next writeCache()
  // stores what was just loaded.
  setCacheDict(loaded);
  return *cacheDict_;
}

Ref<Dictionary> QuarrinModuleCache::cacheDictionary() { return cacheDict().copy(); }

// dirty_ is set only by a real change: the same object or equal contents leave it as it was, so
// reading an identical cache from a descriptor needs no write.
void QuarrinModuleCache::setCacheDict(const Ref<MutableDictionary>& dict) {
  if (cacheDict_ == dict) return;
  if (cacheDict_ && dict && cacheDict_->isEqual(*dict)) return;
  dirty_ = true;
  cacheDict_ = dict;
}

// A null URL gives a null key, which removeEntry then ignores.
Ref<String> QuarrinModuleCache::cacheKey(const URL* url) {
  if (!url) return nullptr;
  return String::make(url->absoluteString());
}

Ref<String> QuarrinModuleCache::bundleShortVersion(const URL* module) {
  Ref<String> version;
  if (module)
    if (auto bundle = Bundle::open(*module)) version = bundle->shortVersionString();
  if (!version) log("Module is missing short version: %@", module);
  return version;
}

// The deep copy keeps the caller's array and the cache independent; only dictionary elements lose
// their icons, and any other element is kept as it is.
Ref<MutableArray> QuarrinModuleCache::browserInfo(const Array& info) {
  auto copy = cast<MutableArray>(deepCopy(info, Mutability::MutableContainersAndLeaves));
  if (!copy) return nullptr;
  for (const auto& element : *copy)
    if (auto* entry = cast<MutableDictionary>(element.get())) entry->remove(kIconsKey);
  return copy;
}

// Returns the entry only when its stored version string equals the bundle's current one. A missing
// version on either side, or an entry that is not a dictionary, counts as stale. For example, an
// entry stored with "2.1" for a bundle now at "2.2" is removed, dirty_ is set, and null comes
// back.
Dictionary* QuarrinModuleCache::currentEntry(const URL* module) {
  if (!module) return nullptr;
  MutableDictionary& top = cacheDict();
  // Found by its text: every module is looked up here once per connection type.
  Object* entry = top.get(std::string_view(module->absoluteString()));
  if (!entry) return nullptr;
  auto version = bundleShortVersion(module);
  auto* dict = cast<Dictionary>(entry);
  String* stored = dict ? stringValue(dict->get(kBundleVersionKey)) : nullptr;
  if (version && stored && stored->isEqual(*version)) return dict;
  // A stale entry goes whole: every connection type of the module is asked again.
  top.remove(*cacheKey(module));
  dirty_ = true;
  return nullptr;
}

// Entries loaded from the store are immutable, because only the top level was copied, so the first
// change to one goes through the deep copy below; anything under the key that is not a dictionary
// is replaced by an empty one.
MutableDictionary& QuarrinModuleCache::entryFor(const URL& module) {
  auto key = cacheKey(&module);
  MutableDictionary& top = cacheDict();
  Object* existing = top.get(*key);
  if (auto* dict = cast<MutableDictionary>(existing)) return *dict;
  // A hand-edited entry that is not a mutable dictionary is taken over as one.
  Ref<MutableDictionary> entry;
  if (auto* frozen = cast<Dictionary>(existing))
    entry = cast<MutableDictionary>(deepCopy(*frozen, Mutability::MutableContainersAndLeaves));
  if (!entry) entry = make<MutableDictionary>();
  top.set(key, entry);
  return *entry;
}

void QuarrinModuleCache::addInfo(const Array* info, const URL* forPrinterModule,
                                 const String* andConnection) {
  if (!forPrinterModule) return;
  Ref<MutableArray> value = info ? browserInfo(*info) : nullptr;
  if (!value) value = make<MutableArray>();
  // The version is looked up only when there is a connection, because it is written only into such
  // an entry.
  Ref<String> version = andConnection ? bundleShortVersion(forPrinterModule) : nullptr;
  if (!storable({cacheKey(forPrinterModule).get(), andConnection, value.get(), version.get()})) {
    logUnstorable(forPrinterModule, andConnection);
    return;
  }
  // The storability check comes before this lookup, so an answer that is refused leaves no new or
  // changed entry behind.
  MutableDictionary& entry = entryFor(*forPrinterModule);
  if (andConnection) {
    entry.set(Ref<Object>(andConnection->copy()), value);
    if (version)
      entry.set(kBundleVersionKey, version);
    else
      entry.remove(kBundleVersionKey);  // never current without a version
  }
  dirty_ = true;
}

// Returns null for a missing or stale entry, a null connection, or a value that is not an array;
// the array returned is the cached one itself.
Ref<Array> QuarrinModuleCache::recordedInfoForPrinterModule(const URL* module,
                                                            const String* andConnection) {
  Dictionary* entry = currentEntry(module);
  if (!entry || !andConnection) return nullptr;
  return Ref<Array>(cast<Array>(entry->get(*andConnection)));
}

Ref<MutableArray> QuarrinModuleCache::getInfoForPrinterModule(const URL* module,
                                                              const String* andConnection) {
  // Callers get a fresh mutable copy without icons, so their changes never reach the cache.
  Ref<Array> info = recordedInfoForPrinterModule(module, andConnection);
  return info ? browserInfo(*info) : nullptr;
}

// The version is always refreshed; a null connection or browser leaves the previous value for that
// key in place.
void QuarrinModuleCache::addInfoForIOModule(const URL* module, const String* toConnection,
                                            const String* andBrowser) {
  if (!module) return;
  Ref<String> version = bundleShortVersion(module);
  if (!storable({cacheKey(module).get(), toConnection, andBrowser, version.get()})) {
    logUnstorable(module, toConnection);
    return;
  }
  MutableDictionary& entry = entryFor(*module);
  if (version)
    entry.set(kBundleVersionKey, version);
  else
    entry.remove(kBundleVersionKey);
  if (toConnection) entry.set(kConnectionTypeKey, toConnection->copy());
  if (andBrowser) entry.set(kBrowserPathKey, andBrowser->copy());
  dirty_ = true;
}

// A current entry gives true even when either key is missing, in which case that output is set to
// null; when false, the outputs are left untouched.
bool QuarrinModuleCache::getInfoForIOModule(const URL* module, Ref<String>* connection,
                                            Ref<String>* browser) {
  Dictionary* entry = currentEntry(module);
  if (!entry) return false;
  if (connection) *connection = stringValue(entry->get(kConnectionTypeKey));
  if (browser) *browser = stringValue(entry->get(kBrowserPathKey));
  return true;
}

void QuarrinModuleCache::removeEntry(const URL* module) {
  auto key = cacheKey(module);
  if (key && cacheDict().remove(*key)) dirty_ = true;
}

// Returns false both when there is nothing to write and when the store write fails; dirty_ then
// stays set, so a later call writes again.
bool QuarrinModuleCache::writeCache() {
  if (!dirty_) return false;
  if (!setPrintingPref(*String::make(kCachePrefKey), cacheDict(), kCachePrefDomain)) return false;
  dirty_ = false;
  return true;
}

// Writes the whole dictionary whatever dirty_ says, piece by piece through writeAll, and returns
// the writer's result.
bool QuarrinModuleCache::writeToFd(int fd) {
  return writeXMLPropertyList(cacheDict(),
                              [fd](std::string_view piece) { return writeAll(fd, piece); });
}

// The result is dirty_, that is whether the cache now differs from what was last stored; empty,
// unparsable or non-dictionary input leaves the cache as it was.
bool QuarrinModuleCache::readFromFd(int fd) {
  InputBuffer input;
  prefaultHeapForFile(fd);
  input.readAll(fd);  // a read error ends the input; what came before still counts
  if (input.view().empty()) return dirty_;
  auto value = readPropertyList(input.view(), Mutability::Immutable);
  if (!value) return dirty_;
  auto* dict = cast<Dictionary>(value.get());
  if (!dict) {
    log("Ignoring a cache on standard input that is not a dictionary.");
    return dirty_;
  }
  // As with the store: entries become mutable copies only when changed.
  setCacheDict(dict->mutableCopy());
  return dirty_;
}

}  // namespace qr
