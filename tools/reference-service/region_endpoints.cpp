// "/api/region_list" and "/api/region_list_free": the regions a signed-in
// user can connect to, in the service's list form.

#include "reference_service.h"

#include <fstream>
#include <stdexcept>

namespace quorvel::service {

namespace {

Json region(int id, const char* iso, const char* name, int sort, int autoChoose, Json levelDesc, Json groups) {
  return Json{{"id", id},
              {"iso_code", iso},
              {"country_name", name},
              {"icon", nullptr},
              {"icon_url", nullptr},
              {"level_desc", std::move(levelDesc)},
              {"sort", sort},
              {"auto_choose", autoChoose},
              {"groups", std::move(groups)},
              {"created_at", "2026-01-05 10:00:00"},
              {"updated_at", "2026-11-20 08:30:00"}};
}

// A free region, two paid regions (a blue "VIP" badge, type 1, and an amber
// "SVIP" one) and a region the service assigns automatically.
Json demoRegions() {
  // Ids are unique across both lists here. "level_desc" is null for the free region and an object
  // for the others.
  return Json{
      {"free", Json::array({region(1, "JP", "日本", 1, 0, nullptr, Json::array({0}))})},
      {"all", Json::array({
                  region(2, "US", "美国", 1, 0, Json{{"name", "VIP"}, {"type", 1}}, Json::array({1, 2})),
                  region(3, "SG", "新加坡", 2, 0, Json{{"name", "SVIP"}, {"type", 2}}, Json::array({2})),
                  region(4, "HK", "香港", 3, 1, Json{{"name", "VIP"}, {"type", 1}}, Json::array({1, 2})),
              })},
  };
}

// Checks only the outer shape: both lists must be present and be arrays, even if empty. The
// entries are not looked at, so code that reads one has to test its members first. `where` starts
// the error text, a file path or "regions".
void requireRegions(const Json& regions, const std::string& where) {
  if (!regions.is_object()) throw std::runtime_error(where + ": expected an object {\"free\": [...], \"all\": [...]}");
  for (const char* key : {"free", "all"}) {
    if (!regions.contains(key) || !regions[key].is_array()) {
      throw std::runtime_error(where + ": \"" + key + "\" must be a list of regions");
    }
  }
}

}  // namespace

RegionCatalog::RegionCatalog() : regions_(demoRegions()) {}

RegionCatalog RegionCatalog::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the regions file " + path);
  // With exceptions turned off, a syntax error gives a discarded value, which the next line turns
  // into an error that names the file.
  Json regions = Json::parse(in, nullptr, false);
  if (regions.is_discarded()) throw std::runtime_error(path + ": not JSON");
  requireRegions(regions, path);
  // The catalog starts with the demo regions and is then overwritten. No lock is needed, as no
  // other thread can know this object yet.
  RegionCatalog catalog;
  catalog.regions_ = std::move(regions);
  return catalog;
}

// Returns a copy made under the lock, so a later replace() can't change a reply being built. The
// const lookup needs the key to exist; requireRegions() ensures that for loaded and replaced
// lists.
Json RegionCatalog::list(bool free) const {
  std::lock_guard lock(*mutex_);
  return regions_[free ? "free" : "all"];
}

std::optional<Json> RegionCatalog::find(long long id, bool free) const {
  std::lock_guard lock(*mutex_);
  for (const Json& r : regions_[free ? "free" : "all"]) {
    // Entries may be of any JSON type, so each test guards the next one and a malformed entry is
    // skipped. The first match wins if an id occurs twice.
    if (r.is_object() && r.contains("id") && r["id"].is_number_integer() && r["id"].get<long long>() == id) return r;
  }
  return std::nullopt;
}

void RegionCatalog::replace(Json regions) {
  // Checked before the lock and the assignment: a bad list throws and the current one stays in
  // use.
  requireRegions(regions, "regions");
  std::lock_guard lock(*mutex_);
  regions_ = std::move(regions);
}

void addRegionEndpoints(ReferenceService& service, std::shared_ptr<RegionCatalog> catalog) {
  // Registers one handler per list. Each captures its own `free` and a share of the catalog, so a
  // replacement shows in the next reply of both.
  for (bool free : {false, true}) {
    service.addEndpoint(
        "GET", free ? "/api/region_list_free" : "/api/region_list",
        [catalog, free](const ApiRequest&) {
          ApiReply reply;
          reply.data = catalog->list(free);
          return reply;
        },
        true);
  }
  service.addAdminEndpoint("POST", "/__admin/regions", [catalog](const httplib::Request&, const Json& body) {
    try {
      catalog->replace(body);
      return Json{{"ok", true}};
    } catch (const std::exception& e) {
      // The reason goes back in the reply, so whoever posted a malformed list sees which key was
      // wrong.
      return Json{{"ok", false}, {"error", e.what()}};
    }
  });
}

}  // namespace quorvel::service
