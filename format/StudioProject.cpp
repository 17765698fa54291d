// Linking the banks of a Studio project: an event's timeline, parameter sheets and triggered
// instruments lead to instruments, a waveform instrument to a "WAV " resource in whichever bank
// holds it, and that to (FSB index, sub-sound index) in that bank.
#include "format/StudioProject.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

using namespace studioproject;

namespace {

// Turns the GUID references of separate banks into plain indexes, and records the reverse links
// from each sound to its events. Names are merged first, because events take their paths from
// them; objects then go into lookup maps shared by all banks, where the first holder of a GUID
// wins. Events are sorted and numbered before they are walked, since the walk stores event
// indexes. A second pass adds what nested events play, and the object list is built last. The
// lookup methods rely on the order this leaves behind.
template <typename T>
using TGuidMap = std::unordered_map<TStudioGuid, T, TStudioGuidHash>;
using TGuidSet = std::unordered_set<TStudioGuid, TStudioGuidHash>;

// The pointers borrow from the project's own bank list, so that list must not change while linking
// runs. Events holds a placeholder 0 for each event until the sorted indexes are written.
struct TLinks {
  TGuidMap<const TStudioPlacement*> Placements;  // timelines and sheets
  TGuidMap<const TStudioInstrument*> Instruments;
  TGuidMap<TStudioSoundKey> Waveforms;
  TGuidMap<uint32_t> Events;
};

// The sub-sounds an event plays itself, and the events its event instruments play.
void WalkEvent(const TStudioEvent& event, const TLinks& links, std::vector<TStudioSoundKey>& sounds,
               std::vector<uint32_t>& nested) {
  // One stack holds GUIDs of mixed kinds, and what an id is comes out only when it is popped: a
  // placement yields its instruments, an instrument its children and timeline, and an id found in
  // neither map is dropped.
  std::vector<TStudioGuid> stack;
  stack.push_back(event.Timeline);
  stack.insert(stack.end(), event.Sheets.begin(), event.Sheets.end());
  stack.insert(stack.end(), event.TriggeredInstruments.begin(), event.TriggeredInstruments.end());
  // Most events reach a handful of objects: a short list is searched, a long one hashed.
  constexpr size_t kListed = 32;
  // The list answers alone up to 32 ids. The 33rd copies all of them into the set, and from then
  // on only the set is asked; without that copy the earlier ids would be walked again.
  std::vector<TStudioGuid> seen;
  TGuidSet visited;
  auto first = [&](const TStudioGuid& id) {
    if (visited.empty()) {
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) return false;
      seen.push_back(id);
      if (seen.size() > kListed) visited.insert(seen.begin(), seen.end());
      return true;
    }
    return visited.insert(id).second;
  };
  size_t walked = 0;
  while (!stack.empty() && walked < kMaxWalk) {
    const TStudioGuid id = stack.back();
    stack.pop_back();
    // A zero GUID means no reference. It is dropped before it can take a place among the seen ids
    // or count towards the limit.
    if (id.IsZero() || !first(id)) continue;
    ++walked;
    if (const auto placement = links.Placements.find(id); placement != links.Placements.end()) {
      const auto& instruments = placement->second->Instruments;
      stack.insert(stack.end(), instruments.begin(), instruments.end());
      continue;
    }
    const auto found = links.Instruments.find(id);
    if (found == links.Instruments.end()) continue;
    const TStudioInstrument& instrument = *found->second;
    stack.insert(stack.end(), instrument.Children.begin(), instrument.Children.end());
    // An instrument also leads to its timeline, and so to the other instruments placed there. The
    // timeline leads back to this instrument, which the seen check stops.
    stack.push_back(instrument.Timeline);
    if (instrument.Kind == TStudioInstrumentKind::Waveform) {
      // A waveform that no loaded bank holds adds no sound and reports no problem.
      if (const auto wave = links.Waveforms.find(instrument.Waveform); wave != links.Waveforms.end())
        sounds.push_back(wave->second);
    } else if (instrument.Kind == TStudioInstrumentKind::Event) {
      if (const auto target = links.Events.find(instrument.Event); target != links.Events.end())
        nested.push_back(target->second);
    }
  }
  // Several instruments can share a waveform, hence the duplicates. The sorted order is needed
  // later too, by the binary search that fills Direct.
  std::sort(sounds.begin(), sounds.end());
  sounds.erase(std::unique(sounds.begin(), sounds.end()), sounds.end());
  std::sort(nested.begin(), nested.end());
  nested.erase(std::unique(nested.begin(), nested.end()), nested.end());
}

template <typename T>
void SortUnique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Searching backwards from position 0 can match only at the start, so "event:/snapshot:/x" does
// not start with "snapshot:/".
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// The binary search needs Names sorted by GUID, so while linking this may be called only after the
// merge below. The pointer leads into Names and lasts only as long as that vector is unchanged.
const std::string* TStudioProject::PathOf(const TStudioGuid& id) const {
  const auto found = std::lower_bound(
      Names.begin(), Names.end(), id,
      [](const TStudioName& name, const TStudioGuid& guid) { return name.Id < guid; });
  return found != Names.end() && found->Id == id ? &found->Path : nullptr;
}

// The comparison is exact, including case; of two banks with the same name the first is returned.
int32_t TStudioProject::BankIndex(const std::string& fileName) const {
  for (size_t i = 0; i < Banks.size(); ++i)
    if (Banks[i].FileName == fileName) return static_cast<int32_t>(i);
  return -1;
}

const TStudioSoundUse* TStudioProject::SoundUse(const TStudioSoundKey& key) const {
  const auto found = Sounds.find(key);
  return found == Sounds.end() ? nullptr : &found->second;
}

// The order follows from the indexes being stored in ascending order over path-sorted events. A
// sound known only from an audio table gives an empty list.
std::vector<std::string> TStudioProject::EventPaths(const TStudioSoundKey& key) const {
  std::vector<std::string> paths;
  if (const TStudioSoundUse* use = SoundUse(key))
    for (const uint32_t event : use->Events) paths.push_back(Events[event].Path);
  return paths;
}

TStudioProject LinkStudioProject(std::vector<TStudioProjectBank> banks) {
  TStudioProject project;
  // The banks move to their final place before any address is taken: the maps and bodies below
  // point into them.
  project.Banks = std::move(banks);
  for (const TStudioProjectBank& bank : project.Banks) {
    for (const std::string& problem : bank.Contents.Problems)
      project.Problems.push_back(bank.FileName + ": " + problem);
    project.Names.insert(project.Names.end(), bank.Contents.Strings.begin(),
                         bank.Contents.Strings.end());
  }
  // Stability decides which duplicate survives: if banks 0 and 2 both name a GUID, bank 0's entry
  // stays in front and the erase below keeps its path.
  std::stable_sort(project.Names.begin(), project.Names.end(),
                   [](const TStudioName& a, const TStudioName& b) { return a.Id < b.Id; });
  project.Names.erase(std::unique(project.Names.begin(), project.Names.end(),
                                  [](const TStudioName& a, const TStudioName& b) {
                                    return a.Id == b.Id;
                                  }),
                      project.Names.end());

  // Events by path; the first bank that holds an event's GUID holds that event.
  TLinks links;
  std::vector<const TStudioEvent*> bodies;
  for (uint32_t b = 0; b < project.Banks.size(); ++b) {
    const TStudioBankContents& contents = project.Banks[b].Contents;
    for (const TStudioEvent& body : contents.Events) {
      if (links.Events.contains(body.Id)) continue;
      // The 0 only marks the GUID as taken, so that a later bank's copy is skipped. The real index
      // is not known until the events are sorted.
      links.Events.emplace(body.Id, 0);
      TStudioProjectEvent event;
      event.Id = body.Id;
      event.Bank = b;
      const std::string* path = project.PathOf(body.Id);
      event.Path = path != nullptr ? *path : body.Id.Text();
      // An event without a path has its GUID text here, which begins with a brace, so for it the
      // body's flag alone decides.
      event.Snapshot = body.Snapshot || StartsWith(event.Path, "snapshot:/");
      project.Events.push_back(std::move(event));
      bodies.push_back(&body);
    }
    // emplace leaves an existing entry alone, so the first bank wins here as well, and a timeline
    // wins over a sheet with the same GUID.
    for (const TStudioPlacement& p : contents.Timelines) links.Placements.emplace(p.Id, &p);
    for (const TStudioPlacement& p : contents.Sheets) links.Placements.emplace(p.Id, &p);
    for (const TStudioInstrument& i : contents.Instruments) links.Instruments.emplace(i.Id, &i);
    for (const TStudioWaveform& w : contents.Waveforms)
      links.Waveforms.emplace(w.Id, TStudioSoundKey{b, static_cast<uint32_t>(w.FsbIndex),
                                                    static_cast<uint32_t>(w.SubsoundIndex)});
  }
  std::vector<uint32_t> order(project.Events.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Paths can be equal, so the GUID breaks the tie; GUIDs are unique here, which makes the order
  // the same on each run.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const auto& ea = project.Events[a];
    const auto& eb = project.Events[b];
    return ea.Path != eb.Path ? ea.Path < eb.Path : ea.Id < eb.Id;
  });
  {
    std::vector<TStudioProjectEvent> sorted;
    std::vector<const TStudioEvent*> sortedBodies;
    sorted.reserve(order.size());
    // Events and bodies are permuted together, so that bodies[i] still describes Events[i] when
    // the walk uses both.
    for (const uint32_t i : order) {
      sorted.push_back(std::move(project.Events[i]));
      sortedBodies.push_back(bodies[i]);
    }
    project.Events = std::move(sorted);
    bodies = std::move(sortedBodies);
  }
  // This must come before the walks, which copy these values into Nested; with the placeholders
  // each nested link would lead to event 0.
  for (uint32_t i = 0; i < project.Events.size(); ++i) links.Events[project.Events[i].Id] = i;

  // Direct sounds and nested links are gathered for all events first, because the pass below may
  // reach an event with a higher index than its own.
  std::vector<std::vector<TStudioSoundKey>> direct(project.Events.size());
  for (uint32_t i = 0; i < project.Events.size(); ++i)
    WalkEvent(*bodies[i], links, direct[i], project.Events[i].Nested);

  // Through nested events, as deep as they go; a cycle of events ends at the visited set.
  size_t linked = 0;
  size_t steps = 0;
  bool cut = false;
  for (uint32_t i = 0; i < project.Events.size(); ++i) {
    TStudioProjectEvent& event = project.Events[i];
    std::vector<TStudioSoundKey> all = direct[i];
    std::vector<uint32_t> stack = event.Nested;
    // Starting with the event itself keeps its direct sounds from being added again when a cycle
    // leads back to it.
    std::unordered_set<uint32_t> visited{i};
    while (!stack.empty() && visited.size() < kMaxWalk) {
      // steps counts over the whole project and is not reset. Once it is used up, each later event
      // that nests others stops at once and keeps just its direct sounds.
      if (++steps > kMaxNestedSteps || linked + all.size() > kMaxLinks) {
        cut = true;
        break;
      }
      const uint32_t next = stack.back();
      stack.pop_back();
      if (!visited.insert(next).second) continue;
      all.insert(all.end(), direct[next].begin(), direct[next].end());
      const auto& deeper = project.Events[next].Nested;
      stack.insert(stack.end(), deeper.begin(), deeper.end());
    }
    SortUnique(all);
    if (linked + all.size() > kMaxLinks) {
      cut = true;
      // With 1048570 links already made and 10 sounds here, the 6 with the lowest keys are kept.
      all.resize(kMaxLinks - std::min(linked, kMaxLinks));
    }
    linked += all.size();
    for (const TStudioSoundKey& key : all) {
      TStudioSoundUse& use = project.Sounds[key];
      use.Events.push_back(i);
      // Events and Direct grow together, one entry per event, so the same position in both
      // describes the same event.
      use.Direct.push_back(std::binary_search(direct[i].begin(), direct[i].end(), key));
    }
    event.Sounds = std::move(all);
  }
  if (cut)
    project.Problems.push_back("the events nest too deeply or too widely: some of the sounds "
                               "they play through nested events are left out");
  for (uint32_t b = 0; b < project.Banks.size(); ++b) {
    const TStudioBankContents& contents = project.Banks[b].Contents;
    if (contents.AudioTableFsb < 0) continue;
    // Indexing the map creates the entry when no event plays the sound, so table-only sounds are
    // listed too, with no events.
    for (const uint32_t sub : contents.AudioTableSubsounds)
      project.Sounds[{b, static_cast<uint32_t>(contents.AudioTableFsb), sub}].AudioTable = true;
  }

  // The tree of names: events and snapshots, then what only the names tell.
  for (uint32_t i = 0; i < project.Events.size(); ++i) {
    const TStudioProjectEvent& event = project.Events[i];
    project.Objects.push_back({event.Snapshot ? TStudioObjectKind::Snapshot
                                              : TStudioObjectKind::Event,
                               event.Id, event.Path, static_cast<int32_t>(i)});
  }
  TGuidSet listed;
  // Unnamed buses are the events' own input buses: nothing a user looks for.
  auto add = [&](TStudioObjectKind kind, const TStudioGuid& id) {
    const std::string* path = project.PathOf(id);
    // The set spans all banks and kinds: a GUID repeated in a second bank is listed once, under
    // the kind that came first.
    if (path == nullptr || !listed.insert(id).second) return;
    project.Objects.push_back({kind, id, *path, -1});
  };
  for (const TStudioProjectBank& bank : project.Banks) {
    for (const TStudioGuid& id : bank.Contents.Buses) add(TStudioObjectKind::Bus, id);
    for (const TStudioGuid& id : bank.Contents.Vcas) add(TStudioObjectKind::Vca, id);
    // Only the GUID is passed on, so a parameter is listed under its string table path and left
    // out if it has none, even though its body carries a name.
    for (const TStudioName& p : bank.Contents.Parameters) add(TStudioObjectKind::Parameter, p.Id);
  }
  // Objects with equal paths keep the order they were added in, events and snapshots before the
  // rest.
  std::stable_sort(project.Objects.begin(), project.Objects.end(),
                   [](const TStudioProjectObject& a, const TStudioProjectObject& b) {
                     return a.Path < b.Path;
                   });
  return project;
}
