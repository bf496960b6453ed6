// Scene-object templates and the registry of component kinds (a name and its
// serialisable fields, once per kind). A copy's references inside the template
// point into the copy; its creation hooks run only after every field is set and
// every reference mended, and a copy that cannot be completed is removed whole.
//
// Template text (UTF-8 JSON), one object per scene object:
//   {"name": "Panel", "id": 1, "active": true,
//    "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//    "components": [{"kind": "Text", "id": 2, "enabled": true,
//                    "fields": {"text": "hi", "target": {"ref": 3}}}],
//    "children": [ ...objects... ]}
// Only "name" is required. Ids are integers, unique across objects and
// components of one template; {"ref": id} in a field names one of them (null
// is the empty reference). {"template": {...object...}} in a field is a
// template of its own (a list's cell, say): its ids and references are its
// own, and it is checked with the template that holds it. Unknown keys are
// errors, so a misspelt key is caught when the content is packed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneObject.h"

namespace qel::engine {

using TemplateValue = nlohmann::ordered_json;

// The objects and components of one copy, by template id.
class TemplateRefs {
 public:
  // The id in a {"ref": id} value; false for anything else.
  static bool RefId(const TemplateValue& v, std::int64_t& id);
  Ref<SceneObject> ObjectOf(std::int64_t id) const;
  Ref<Component> ComponentOf(std::int64_t id) const;

 private:
  friend class Template;
  std::unordered_map<std::int64_t, Ref<SceneObject>> _objects;
  std::unordered_map<std::int64_t, Ref<Component>> _components;
};

// Reads a template value into a field of type T: `static bool Read(const
// TemplateValue&, const TemplateRefs&, T& out, std::string& why)`, false with
// `why` set when the value does not fit. Specialise it for a record of your own.
template <class T, class Enable = void>
struct TemplateFieldReader;

// Field types that hold engine references.
template <class T>
struct HoldsRefs : std::false_type {};
template <class T>
struct HoldsRefs<Ref<T>> : std::true_type {};
template <class T>
struct HoldsRefs<std::vector<Ref<T>>> : std::true_type {};

// The objects and components of a copy made at run time, by the original
// each was copied from: a reference to an original inside the copied tree is
// turned into one to its copy; any other reference is left as it is.
class RefRemap {
 public:
  void Add(const Object* original, std::shared_ptr<Object> copy) { _copies[original] = std::move(copy); }
  template <class T>
  void Apply(Ref<T>& r) const {
    auto it = _copies.find(r.Shared().get());
    if (it == _copies.end()) return;
    if (auto copy = std::dynamic_pointer_cast<T>(it->second)) r = Ref<T>(std::move(copy));
  }
  template <class T>
  void Apply(std::vector<Ref<T>>& refs) const {
    for (auto& r : refs) Apply(r);
  }

 private:
  std::unordered_map<const Object*, std::shared_ptr<Object>> _copies;
};

// One serialisable field of a component kind. A field that holds references
// also says how a run-time copy mends them (`remap`, set by TemplateMember).
struct TemplateField {
  using Apply = std::function<bool(Component&, const TemplateValue&, const TemplateRefs&, std::string& why)>;
  using Remap = std::function<void(Component&, const RefRemap&)>;
  std::string name;
  Apply apply;
  Remap remap = {};
};

// A field stored straight into a member.
template <class C, class M>
TemplateField TemplateMember(std::string name, M C::*member) {
  TemplateField field{std::move(name),
                      [member](Component& comp, const TemplateValue& v, const TemplateRefs& refs, std::string& why) {
                        auto* c = dynamic_cast<C*>(&comp);
                        if (!c) {
                          why = "the field belongs to another component kind";
                          return false;
                        }
                        M value{};
                        if (!TemplateFieldReader<M>::Read(v, refs, value, why)) return false;
                        c->*member = std::move(value);
                        // References inside a copy often point both ways; dropping them on
                        // destroy lets a destroyed copy's memory go.
                        if constexpr (HoldsRefs<M>::value) c->ReleaseOnDestroy([c, member] { c->*member = {}; });
                        return true;
                      }};
  if constexpr (HoldsRefs<M>::value) {
    field.remap = [member](Component& comp, const RefRemap& map) {
      auto* c = dynamic_cast<C*>(&comp);
      if (!c) return;
      map.Apply(c->*member);
      c->ReleaseOnDestroy([c, member] { c->*member = {}; });
    };
  }
  return field;
}

// A field handed to a setter, for state the component keeps private.
template <class C, class V, class F>
TemplateField TemplateSetter(std::string name, F setter) {
  return {std::move(name), [setter = std::move(setter)](Component& comp, const TemplateValue& v,
                                                       const TemplateRefs& refs, std::string& why) {
            auto* c = dynamic_cast<C*>(&comp);
            if (!c) {
              why = "the field belongs to another component kind";
              return false;
            }
            V value{};
            if (!TemplateFieldReader<V>::Read(v, refs, value, why)) return false;
            setter(*c, std::move(value));
            return true;
          }};
}

// Component kinds a template may hold. The engine's own UI kinds ("Text",
// "Image", "Button") are registered from the start. Main thread only.
class ComponentKinds {
 public:
  using Factory = std::function<std::shared_ptr<Component>()>;

  // Registers kind C under `name`; a name already taken is refused (logged, false).
  template <class C>
  static bool Register(std::string name, std::vector<TemplateField> fields) {
    static_assert(std::is_base_of_v<Component, C> && std::is_default_constructible_v<C>,
                  "a component kind is a default-constructible component");
    return Add(std::move(name), typeid(C), [] { return std::shared_ptr<Component>(std::make_shared<C>()); },
               std::move(fields));
  }
  static bool IsRegistered(std::string_view name);
  // Points the reference fields of `copy` (a component copied at run time)
  // into the copied tree, for a registered kind; other kinds keep theirs.
  static void RemapCopiedReferences(Component& copy, const RefRemap& map);

 private:
  friend class Template;
  struct Kind {
    Factory factory;
    std::unordered_map<std::string, TemplateField::Apply> fields;
    std::vector<TemplateField::Remap> remaps;
  };
  static bool Add(std::string name, std::type_index type, Factory factory, std::vector<TemplateField> fields);
  static const Kind* Find(std::string_view name);
  static std::map<std::string, Kind, std::less<>>& Table();
  static std::unordered_map<std::type_index, const Kind*>& ByType();
};

class Template final : public Asset {
 public:
  static constexpr AssetType kType = AssetType::Template;
  // Deeper hierarchies are refused: a template is content, not a data structure.
  static constexpr int kMaxDepth = 64;

  struct ComponentSpec {
    std::string kind;
    std::optional<std::int64_t> id;
    bool enabled = true;
    std::vector<std::pair<std::string, TemplateValue>> fields;
  };
  struct Node {
    std::string name;
    std::optional<std::int64_t> id;
    bool active = true;
    Vec3 position, rotation, scale{1, 1, 1};
    std::vector<ComponentSpec> components;
    std::vector<Node> children;
  };

  Template(std::string name, Node root) : Asset(std::move(name), kType), _root(std::move(root)) {}
  // Null and `error` set when `text` is not a template.
  static std::shared_ptr<Template> Parse(std::string name, std::string_view text, std::string& error);

  const Node& Root() const { return _root; }

  // A new copy under `parent` (at the root of the scene when none is given), at
  // the template's own local placement. Null, with a logged error and nothing
  // left behind, when a kind or field is unknown or a value does not fit.
  Ref<SceneObject> Instantiate(const Ref<SceneObject>& parent = {}) const;

 private:
  bool Check(const Node& node, std::string& why) const;
  Ref<SceneObject> Build(const Node& node, const Ref<SceneObject>& parent, TemplateRefs& refs,
                         std::vector<std::pair<const ComponentSpec*, Ref<Component>>>& made,
                         Ref<SceneObject>& first) const;
  Node _root;
};

// ---- readers for the usual field types ----

template <>
struct TemplateFieldReader<bool> {
  static bool Read(const TemplateValue& v, const TemplateRefs&, bool& out, std::string& why) {
    if (!v.is_boolean()) return (why = "expected true or false", false);
    out = v.get<bool>();
    return true;
  }
};

template <class T>
struct TemplateFieldReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool Read(const TemplateValue& v, const TemplateRefs&, T& out, std::string& why) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return (why = "the number is out of range", false);
      out = static_cast<T>(u);
      return true;
    }
    if (!v.is_number_integer()) return (why = "expected a whole number", false);
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return (why = "the number is out of range", false);
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return (why = "the number is out of range", false);
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return (why = "the number is out of range", false);
    }
    out = static_cast<T>(i);
    return true;
  }
};

template <class T>
struct TemplateFieldReader<T, std::enable_if_t<std::is_enum_v<T>>> {
  static bool Read(const TemplateValue& v, const TemplateRefs& refs, T& out, std::string& why) {
    std::underlying_type_t<T> raw{};
    if (!TemplateFieldReader<std::underlying_type_t<T>>::Read(v, refs, raw, why)) return false;
    out = static_cast<T>(raw);
    return true;
  }
};

template <class T>
struct TemplateFieldReader<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static bool Read(const TemplateValue& v, const TemplateRefs&, T& out, std::string& why) {
    if (!v.is_number()) return (why = "expected a number", false);
    out = static_cast<T>(v.get<double>());
    return true;
  }
};

template <>
struct TemplateFieldReader<std::string> {
  static bool Read(const TemplateValue& v, const TemplateRefs&, std::string& out, std::string& why) {
    if (!v.is_string()) return (why = "expected a text", false);
    out = v.get<std::string>();
    return true;
  }
};

namespace template_detail {
bool ReadFloats(const TemplateValue& v, float* out, std::size_t min, std::size_t max, std::string& why);
}

template <>
struct TemplateFieldReader<Vec2> {
  static bool Read(const TemplateValue& v, const TemplateRefs&, Vec2& out, std::string& why) {
    float f[2];
    if (!template_detail::ReadFloats(v, f, 2, 2, why)) return false;
    out = {f[0], f[1]};
    return true;
  }
};

template <>
struct TemplateFieldReader<Vec3> {
  static bool Read(const TemplateValue& v, const TemplateRefs&, Vec3& out, std::string& why) {
    float f[3];
    if (!template_detail::ReadFloats(v, f, 3, 3, why)) return false;
    out = {f[0], f[1], f[2]};
    return true;
  }
};

// [r, g, b] or [r, g, b, a].
template <>
struct TemplateFieldReader<Color> {
  static bool Read(const TemplateValue& v, const TemplateRefs&, Color& out, std::string& why) {
    float f[4] = {1, 1, 1, 1};
    if (!template_detail::ReadFloats(v, f, 3, 4, why)) return false;
    out = {f[0], f[1], f[2], f[3]};
    return true;
  }
};

template <>
struct TemplateFieldReader<Ref<SceneObject>> {
  static bool Read(const TemplateValue& v, const TemplateRefs& refs, Ref<SceneObject>& out, std::string& why) {
    if (v.is_null()) return (out.Reset(), true);
    std::int64_t id = 0;
    if (!TemplateRefs::RefId(v, id)) return (why = "expected {\"ref\": id} or null", false);
    out = refs.ObjectOf(id);
    if (!out) return (why = "id " + std::to_string(id) + " is not an object of the template", false);
    return true;
  }
};

template <class T>
struct TemplateFieldReader<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static bool Read(const TemplateValue& v, const TemplateRefs& refs, Ref<T>& out, std::string& why) {
    if (v.is_null()) return (out.Reset(), true);
    std::int64_t id = 0;
    if (!TemplateRefs::RefId(v, id)) return (why = "expected {\"ref\": id} or null", false);
    out = refs.ComponentOf(id).template As<T>();
    if (!out) return (why = "id " + std::to_string(id) + " is not a component of the field's kind", false);
    return true;
  }
};

namespace template_detail {
bool ReadInlineTemplate(const TemplateValue& v, std::shared_ptr<const Template>& out, std::string& why);
}

// {"template": {...}} or null.
template <>
struct TemplateFieldReader<std::shared_ptr<const Template>> {
  static bool Read(const TemplateValue& v, const TemplateRefs&, std::shared_ptr<const Template>& out,
                   std::string& why) {
    return template_detail::ReadInlineTemplate(v, out, why);
  }
};

template <class U>
struct TemplateFieldReader<std::vector<U>> {
  static bool Read(const TemplateValue& v, const TemplateRefs& refs, std::vector<U>& out, std::string& why) {
    if (!v.is_array()) return (why = "expected a list", false);
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      U element{};
      if (!TemplateFieldReader<U>::Read(v[i], refs, element, why)) return (why = "[" + std::to_string(i) + "]: " + why, false);
      out.push_back(std::move(element));
    }
    return true;
  }
};

}  // namespace qel::engine
