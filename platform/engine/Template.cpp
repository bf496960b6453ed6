/*
 * Turns JSON text into a checked tree of nodes and stamps out live scene objects from it. Parsing
 * checks shape, ids and references but knows nothing of component kinds; those are looked up in a
 * process-wide registry each time a copy is made, so a kind has to be registered before the first
 * copy, not before the parse. A copy is made in two passes inside one hook batch: first all
 * objects and components, collecting ids, then the field values, which may refer to any of them. A
 * failure in either pass removes what was made and gives an empty reference.
 */
#include "platform/engine/Template.h"

#include <cstdint>
#include <set>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ui.h"
#include "platform/engine/JsonDepth.h"

namespace qel::engine {

// ---- values ----

bool TemplateRefs::RefId(const TemplateValue& v, std::int64_t& id) {
  // Exactly one key is allowed, so {"ref": 5, "x": 1} is no reference; CollectRefs turns that
  // false into a parse error.
  if (!v.is_object() || v.size() != 1) return false;
  auto it = v.find("ref");
  if (it == v.end() || !it->is_number_integer()) return false;
  // Without this test an unsigned 9223372036854775808, one above INT64_MAX, would wrap to a
  // negative id in the signed read below.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  id = it->get<std::int64_t>();
  return true;
}

// Gives an empty Ref when no object has the id. Objects and components share one id space at parse
// time, so a reference that passed CheckRefs still comes back empty here if its id belongs to a
// component.
Ref<SceneObject> TemplateRefs::ObjectOf(std::int64_t id) const {
  auto it = _objects.find(id);
  return it == _objects.end() ? Ref<SceneObject>() : it->second;
}

Ref<Component> TemplateRefs::ComponentOf(std::int64_t id) const {
  auto it = _components.find(id);
  return it == _components.end() ? Ref<Component>() : it->second;
}

// `out` must have room for `max` floats. The length is checked before the first write, but a
// non-number at index 2 is found after out[0] and out[1] are set, so callers must not use `out`
// after a false. `why` is set only on failure.
bool template_detail::ReadFloats(const TemplateValue& v, float* out, std::size_t min, std::size_t max,
                                 std::string& why) {
  if (!v.is_array() || v.size() < min || v.size() > max) {
    why = min == max ? "expected a list of " + std::to_string(min) + " numbers"
                     : "expected a list of " + std::to_string(min) + " to " + std::to_string(max) + " numbers";
    return false;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_number()) {
      why = "expected a list of numbers";
      return false;
    }
    out[i] = static_cast<float>(v[i].get<double>());
  }
  return true;
}

// ---- kinds ----

std::map<std::string, ComponentKinds::Kind, std::less<>>& ComponentKinds::Table() {
  // Built on first use, so a registration that runs during static initialisation finds it ready.
  // It is a std::map because its nodes stay put as kinds are added: ByType() and callers of Find
  // keep pointers into it. std::less<> allows lookup by string_view.
  static std::map<std::string, Kind, std::less<>> table;
  static const bool builtIns = [] {
    // Writes to the table directly instead of through Add: Add calls Table(), which would re-enter
    // this static initialiser while it is still running.
    auto add = [](std::string name, std::type_index type, Factory f, std::vector<TemplateField> fields) {
      Kind k{std::move(f), {}, {}};
      for (auto& field : fields) {
        if (field.remap) k.remaps.push_back(std::move(field.remap));
        k.fields.emplace(std::move(field.name), std::move(field.apply));
      }
      ByType()[type] = &table.emplace(std::move(name), std::move(k)).first->second;
    };
    add("Text", typeid(Text), [] { return std::shared_ptr<Component>(std::make_shared<Text>()); },
        {TemplateSetter<Text, std::string>("text", [](Text& t, std::string v) { t.SetText(std::move(v)); }),
         TemplateMember("fontSize", &Text::fontSize), TemplateMember("color", &Text::color)});
    add("Image", typeid(Image), [] { return std::shared_ptr<Component>(std::make_shared<Image>()); },
        {TemplateMember("sprite", &Image::sprite), TemplateMember("color", &Image::color),
         TemplateSetter<Image, float>("fillAmount", [](Image& i, float v) { i.SetFillAmount(v); })});
    add("Button", typeid(Button), [] { return std::shared_ptr<Component>(std::make_shared<Button>()); },
        {TemplateMember("interactable", &Button::interactable)});
    return true;
  }();
  (void)builtIns;
  return table;
}

// Index from C++ type to the kind held in Table(). It must not call Table() itself, since Table's
// initialiser fills it; readers call Table() first instead.
std::unordered_map<std::type_index, const ComponentKinds::Kind*>& ComponentKinds::ByType() {
  static std::unordered_map<std::type_index, const Kind*> byType;
  return byType;
}

void ComponentKinds::RemapCopiedReferences(Component& copy, const RefRemap& map) {
  Table();  // the built-in kinds are known by type once the table exists
  // typeid gives the dynamic type of the copy and the match is exact: a class derived from a
  // registered one is not found, and its references stay as they were copied.
  auto it = ByType().find(typeid(copy));
  if (it == ByType().end()) return;
  for (const auto& remap : it->second->remaps) remap(copy, map);
}

bool ComponentKinds::Add(std::string name, std::type_index type, Factory factory, std::vector<TemplateField> fields) {
  auto& table = Table();
  if (name.empty()) {
    Log::Error("A component kind needs a name");
    return false;
  }
  if (table.find(name) != table.end()) {
    Log::Error("Component kind '" + name + "' is already registered; the first registration stays");
    return false;
  }
  // The kind is put together in a local, so a duplicate field returns false with the table and the
  // type index untouched.
  Kind k{std::move(factory), {}, {}};
  for (auto& field : fields) {
    // The name is copied here, not moved, because the error message below still needs it.
    if (!k.fields.emplace(field.name, std::move(field.apply)).second) {
      Log::Error("Component kind '" + name + "' lists the field '" + field.name + "' twice");
      return false;
    }
    if (field.remap) k.remaps.push_back(std::move(field.remap));
  }
  const Kind* added = &table.emplace(std::move(name), std::move(k)).first->second;
  // A class registered under two names mends its copies by the first.
  ByType().emplace(type, added);
  return true;
}

bool ComponentKinds::IsRegistered(std::string_view name) { return Find(name) != nullptr; }

const ComponentKinds::Kind* ComponentKinds::Find(std::string_view name) {
  auto& table = Table();
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

// ---- parsing ----

namespace {

// Holds the state of one template: its ids, its references and the first error. ParseNode must
// have walked the whole tree before CheckRefs runs, as a reference may name an id that comes later
// in the text. Unknown keys are errors, so a misspelt key is reported rather than ignored.
class Parser {
 public:
  // `depth` is 0 for the root, so kMaxDepth itself is still accepted. `at` is the path shown in
  // errors, such as root.children[0].components[2].id. After a false, `out` is partly filled and
  // Parse drops it.
  bool ParseNode(const TemplateValue& j, Template::Node& out, int depth, const std::string& at) {
    if (depth > Template::kMaxDepth) return Fail(at, "objects are nested deeper than " + std::to_string(Template::kMaxDepth));
    if (!j.is_object()) return Fail(at, "an object must be a JSON object");
    for (const auto& [key, v] : j.items()) {
      if (key == "name") {
        if (!v.is_string()) return Fail(at + ".name", "expected a text");
        out.name = v.get<std::string>();
      } else if (key == "id") {
        if (!ParseId(v, out.id, at + ".id")) return false;
      } else if (key == "active") {
        if (!v.is_boolean()) return Fail(at + ".active", "expected true or false");
        out.active = v.get<bool>();
      } else if (key == "position" || key == "rotation" || key == "scale") {
        float f[3];
        std::string why;
        if (!template_detail::ReadFloats(v, f, 3, 3, why)) return Fail(at + "." + key, why);
        Vec3& dst = key == "position" ? out.position : key == "rotation" ? out.rotation : out.scale;
        dst = {f[0], f[1], f[2]};
      } else if (key == "components") {
        if (!v.is_array()) return Fail(at + ".components", "expected a list");
        for (std::size_t i = 0; i < v.size(); ++i)
          if (!ParseComponent(v[i], out.components.emplace_back(), at + ".components[" + std::to_string(i) + "]"))
            return false;
      } else if (key == "children") {
        if (!v.is_array()) return Fail(at + ".children", "expected a list");
        // The new node is filled in place. The recursive call grows only that node's own lists,
        // never this one, so the reference from emplace_back stays valid throughout the call.
        for (std::size_t i = 0; i < v.size(); ++i)
          if (!ParseNode(v[i], out.children.emplace_back(), depth + 1, at + ".children[" + std::to_string(i) + "]"))
            return false;
      } else {
        return Fail(at, "unknown key \"" + key + "\"");
      }
    }
    // Tested after the loop because keys may come in any order. Only presence is required: an
    // empty name passes.
    if (!j.contains("name")) return Fail(at, "an object needs a \"name\"");
    return true;
  }

  // Every {"ref": id} must name an id defined somewhere in the template.
  bool CheckRefs() {
    for (const auto& [id, at] : _refs)
      if (!_ids.count(id)) return Fail(at, "no object or component has the id " + std::to_string(id));
    return true;
  }

  const std::string& Error() const { return _error; }

 private:
  bool Fail(const std::string& at, const std::string& why) {
    _error = at + ": " + why;
    return false;
  }

  bool ParseId(const TemplateValue& v, std::optional<std::int64_t>& out, const std::string& at) {
    std::int64_t id = 0;
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
      return Fail(at, "an id is a whole number");
    id = v.get<std::int64_t>();
    // One set serves objects and components alike, so an object and a component cannot both have
    // id 3. Zero and negative ids are accepted.
    if (!_ids.insert(id).second) return Fail(at, "the id " + std::to_string(id) + " is used twice");
    out = id;
    return true;
  }

  bool ParseComponent(const TemplateValue& j, Template::ComponentSpec& out, const std::string& at) {
    if (!j.is_object()) return Fail(at, "a component must be a JSON object");
    for (const auto& [key, v] : j.items()) {
      if (key == "kind") {
        if (!v.is_string() || v.get_ref<const std::string&>().empty()) return Fail(at + ".kind", "expected a kind name");
        out.kind = v.get<std::string>();
      } else if (key == "id") {
        if (!ParseId(v, out.id, at + ".id")) return false;
      } else if (key == "enabled") {
        if (!v.is_boolean()) return Fail(at + ".enabled", "expected true or false");
        out.enabled = v.get<bool>();
      } else if (key == "fields") {
        if (!v.is_object()) return Fail(at + ".fields", "expected an object of field values");
        for (const auto& [fname, fv] : v.items()) {
          // References are gathered without knowing the kind; whether the kind has such a field is
          // left to Check when a copy is made.
          if (!CollectRefs(fv, 0, at + ".fields." + fname)) return false;
          out.fields.emplace_back(fname, fv);
        }
      } else {
        return Fail(at, "unknown key \"" + key + "\"");
      }
    }
    if (out.kind.empty()) return Fail(at, "a component needs a \"kind\"");
    return true;
  }

  // Walks one field value, with `depth` starting again at 0 for each field. "template" is tested
  // before "ref", so an object with both keys is refused by the inline reader for not having
  // exactly one key.
  bool CollectRefs(const TemplateValue& v, int depth, const std::string& at) {
    if (depth > Template::kMaxDepth) return Fail(at, "the value is nested too deeply");
    if (v.is_object()) {
      if (v.contains("template")) {
        // Its own ids and references: checked as a template of its own.
        std::shared_ptr<const Template> inner;
        std::string why;
        // The parsed result is dropped; only its validity matters here. The inner text gets a
        // Parser of its own, so it may reuse ids of the outer template but cannot refer to them.
        if (!template_detail::ReadInlineTemplate(v, inner, why)) return Fail(at, why);
        return true;
      }
      if (v.contains("ref")) {
        std::int64_t id = 0;
        if (!TemplateRefs::RefId(v, id)) return Fail(at, "a reference is {\"ref\": id} with a whole-number id");
        // Kept with its path so that CheckRefs can still say where an unmatched reference stood.
        _refs.emplace_back(id, at);
        return true;
      }
      for (const auto& [k, e] : v.items())
        if (!CollectRefs(e, depth + 1, at + "." + k)) return false;
    } else if (v.is_array()) {
      for (std::size_t i = 0; i < v.size(); ++i)
        if (!CollectRefs(v[i], depth + 1, at + "[" + std::to_string(i) + "]")) return false;
    }
    return true;
  }

  std::set<std::int64_t> _ids;
  std::vector<std::pair<std::int64_t, std::string>> _refs;
  std::string _error;
};

}  // namespace

namespace template_detail {

// Null is valid and clears `out`; on failure `out` keeps its old value.
bool ReadInlineTemplate(const TemplateValue& v, std::shared_ptr<const Template>& out, std::string& why) {
  // Templates inside templates inside templates...: a few levels are content,
  // more are a mistake (and each level parses its part again).
  static thread_local int nesting = 0;
  if (v.is_null()) return (out.reset(), true);
  if (!v.is_object() || v.size() != 1 || !v.contains("template"))
    return (why = "expected {\"template\": object} or null", false);
  // The counter is the number of inline templates being read on this thread, since Parse comes
  // back here through CollectRefs. The eighth level sees 7 and goes on; a ninth sees 8 and is
  // refused.
  if (nesting >= 8) return (why = "templates are nested too deeply", false);
  ++nesting;
  std::string error;
  std::shared_ptr<Template> parsed;
  try {
    parsed = Template::Parse("inline template", v["template"].dump(), error);
  } catch (...) {
    // The count is restored before the exception goes on; otherwise this thread would have one
    // level less for every later template.
    --nesting;
    throw;
  }
  --nesting;
  if (!parsed) return (why = "template: " + error, false);
  out = std::move(parsed);
  return true;
}

}  // namespace template_detail

std::shared_ptr<Template> Template::Parse(std::string name, std::string_view text, std::string& error) {
  // Runs on the raw text, before a value tree exists that the recursive walks would have to
  // follow.
  if (!JsonTextWithinDepth(text)) {
    error = "the template is nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
    return nullptr;
  }
  // With exceptions switched off, bad JSON comes back as a discarded value, tested next, instead
  // of a throw.
  const auto j = TemplateValue::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    error = "the template is not JSON";
    return nullptr;
  }
  Parser p;
  Node root;
  if (!p.ParseNode(j, root, 0, "root") || !p.CheckRefs()) {
    error = p.Error();
    return nullptr;
  }
  return std::make_shared<Template>(std::move(name), std::move(root));
}

// ---- copying ----

bool Template::Check(const Node& root, std::string& why) const {
  // Walks with its own stack instead of recursion. The depth is tested here too because a Template
  // can be constructed straight from a Node, without Parse; Build then recurses over the same tree
  // and relies on that limit.
  std::vector<std::pair<const Node*, int>> todo{{&root, 0}};
  while (!todo.empty()) {
    // Copied out by value, because pop_back destroys the entry.
    auto [node, depth] = todo.back();
    todo.pop_back();
    if (depth > kMaxDepth) return (why = "objects are nested deeper than " + std::to_string(kMaxDepth), false);
    for (const auto& c : node->components) {
      const auto* kind = ComponentKinds::Find(c.kind);
      if (!kind) return (why = "component kind '" + c.kind + "' is not registered", false);
      for (const auto& [fname, value] : c.fields)
        if (!kind->fields.count(fname))
          return (why = "component kind '" + c.kind + "' has no field '" + fname + "'", false);
    }
    for (const auto& ch : node->children) todo.emplace_back(&ch, depth + 1);
  }
  return true;
}

// Makes the object, its components and then its children, recording ids in `refs` and components
// in `made`. No field is applied yet, since its reference may name something built later. Check
// must have passed first: the kind lookup below is used without a null test.
Ref<SceneObject> Template::Build(const Node& node, const Ref<SceneObject>& parent, TemplateRefs& refs,
                                 std::vector<std::pair<const ComponentSpec*, Ref<Component>>>& made,
                                 Ref<SceneObject>& first) const {
  auto obj = SceneObject::Create(node.name, parent);
  // The caller holds the first object made, so a failure below can remove the whole copy.
  if (!first.GetRaw()) first = obj;
  auto& t = obj->GetTransform();
  t.localPosition = node.position;
  t.localEulerAngles = node.rotation;
  t.localScale = node.scale;
  if (!node.active) obj->SetActive(false);
  if (node.id) refs._objects[*node.id] = obj;
  for (const auto& entry : node.components) {
    auto c = ComponentKinds::Find(entry.kind)->factory();
    if (!c) throw std::runtime_error("component kind '" + entry.kind + "' made no component");
    obj->AttachComponent(c, {});
    if (!entry.enabled) c->SetEnabled(false);
    Ref<Component> ref(c);
    if (entry.id) refs._components[*entry.id] = ref;
    // Points into this template's own node tree, so `made` must not outlive the template.
    made.emplace_back(&entry, ref);
  }
  for (const auto& ch : node.children) Build(ch, obj, refs, made, first);
  return obj;
}

Ref<SceneObject> Template::Instantiate(const Ref<SceneObject>& parent) const {
  auto fail = [this](const std::string& why) {
    Log::Error("Template '" + GetName() + "' cannot be copied: " + why);
    return Ref<SceneObject>();
  };
  if (IsDestroyed()) return fail("the template has been destroyed");
  // An empty parent means the root of the scene. One that has been destroyed still has a raw
  // pointer but tests false, and is refused rather than treated as the root.
  if (parent.GetRaw() && !parent) return fail("the parent object has been destroyed");
  std::string why;
  if (!Check(_root, why)) return fail(why);

  Engine& engine = Engine::Instance();
  // Creation hooks wait for the batch, so they see the copy complete.
  engine.BeginHookBatch();
  TemplateRefs refs;
  std::vector<std::pair<const ComponentSpec*, Ref<Component>>> made;
  Ref<SceneObject> root;
  bool ok = true;
  try {
    Build(_root, parent, refs, made, root);
    // Every id is known by now: a component on the first child can refer to id 7 on the last
    // child.
    for (const auto& [entry, comp] : made) {
      const auto* kind = ComponentKinds::Find(entry->kind);
      for (const auto& [fname, value] : entry->fields) {
        std::string fieldWhy;
        // `at` finds the field because Check compared every field name with its kind before
        // anything was created.
        if (!kind->fields.at(fname)(*comp, value, refs, fieldWhy)) {
          why = "component '" + entry->kind + "' field '" + fname + "': " + fieldWhy;
          ok = false;
          // Leaves only the loop over fields; the test of `ok` after it ends the loop over
          // components.
          break;
        }
      }
      if (!ok) break;
    }
  } catch (const std::exception& e) {
    // Exceptions stop here so that the batch opened above is closed on this path as well.
    ok = false;
    why = e.what();
  } catch (...) {
    ok = false;
    why = "unknown exception";
  }
  if (!ok) {
    // Done while the batch is still open, so the half-filled copy goes before its waiting creation
    // hooks are due. `root` is empty if the very first object could not be created.
    if (root) engine.DestroyImmediate(root);
    engine.EndHookBatch();
    return fail(why);
  }
  engine.EndHookBatch();
  return root;
}

}  // namespace qel::engine
