#include "platform/save/SaveFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/save/AtomicFile.h"
#include "platform/save/SaveCipher.h"

namespace qel::save {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string Where(const std::string& path) { return "save file " + Quoted(path) + ": "; }

// Type names before the "," of a record tag; a plain tag is its own name.
std::string_view TypeNameOf(std::string_view tag) { return tag.substr(0, tag.find(',')); }

bool TagMatches(std::string_view stored, std::string_view wanted) {
  if (stored == wanted) return true;
  const bool storedRecord = stored.find(',') != std::string_view::npos;
  const bool wantedRecord = wanted.find(',') != std::string_view::npos;
  return storedRecord && wantedRecord && TypeNameOf(stored) == TypeNameOf(wanted);
}

Json ParseDocument(std::string_view text, const std::string& path) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser's own message may quote the text near the fault, which is
    // the player's data; only the place is reported.
    throw SaveError(SaveErrorKind::Damaged, Where(path) + "the content is not JSON (fault at byte " +
                                                std::to_string(e.byte) + "; wrong password or damaged file)");
  }
  if (!doc.is_object()) throw SaveError(SaveErrorKind::Damaged, Where(path) + "the content is not a JSON object");
  return doc;
}

void Indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level), '\t'); }

void Format(const Json& j, int level, std::string& out) {
  if (j.is_object() && !j.empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& item : j.items()) {
      if (!first) out += ",\n";
      first = false;
      Indent(out, level + 1);
      out += Json(item.key()).dump(-1, ' ', false, Json::error_handler_t::strict);
      out += " : ";
      Format(item.value(), level + 1, out);
    }
    out += "\n";
    Indent(out, level);
    out += "}";
  } else if (j.is_array() && !j.empty()) {
    out += "[\n";
    bool first = true;
    for (const auto& element : j) {
      if (!first) out += ",\n";
      first = false;
      Indent(out, level + 1);
      Format(element, level + 1, out);
    }
    out += "\n";
    Indent(out, level);
    out += "]";
  } else {
    out += j.dump(-1, ' ', false, Json::error_handler_t::strict);
  }
}

}  // namespace

std::int32_t SaveValue<std::int32_t>::FromJson(const Json& j) {
  if (!j.is_number_integer()) throw std::invalid_argument("expected an integer, got " + std::string(j.type_name()));
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      throw std::out_of_range("integer outside the 32-bit range");
    return static_cast<std::int32_t>(v);
  }
  const auto v = j.get<std::int64_t>();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw std::out_of_range("integer outside the 32-bit range");
  return static_cast<std::int32_t>(v);
}

std::int64_t SaveValue<std::int64_t>::FromJson(const Json& j) {
  if (!j.is_number_integer()) throw std::invalid_argument("expected an integer, got " + std::string(j.type_name()));
  if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    throw std::out_of_range("integer outside the 64-bit range");
  return j.get<std::int64_t>();
}

float SaveValue<float>::FromJson(const Json& j) {
  if (!j.is_number()) throw std::invalid_argument("expected a number, got " + std::string(j.type_name()));
  return j.get<float>();
}

double SaveValue<double>::FromJson(const Json& j) {
  if (!j.is_number()) throw std::invalid_argument("expected a number, got " + std::string(j.type_name()));
  return j.get<double>();
}

std::string SaveFile::FormatText(const Json& document) {
  std::string out;
  try {
    Format(document, 0, out);
  } catch (const Json::type_error&) {
    throw SaveError(SaveErrorKind::WrongType, "a text to be saved is not valid UTF-8");
  }
  return out;
}

std::optional<Json> SaveFile::ReadDocument(const std::string& path, const SaveSettings& settings) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  if (settings.encryption == SaveEncryption::Aes)
    return ParseDocument(SaveCipher::Open(*bytes, settings.password, path), path);
  return ParseDocument(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
}

void SaveFile::WriteDocument(const std::string& path, const Json& document, const SaveSettings& settings) {
  if (!document.is_object()) throw SaveError(SaveErrorKind::WrongType, Where(path) + "a save document is an object");
  const std::string text = FormatText(document);
  if (settings.encryption == SaveEncryption::Aes) {
    WriteFileAtomically(path, SaveCipher::Seal(text, settings.password));
  } else {
    WriteFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
}

void SaveFile::PutEntry(std::string_view key, Json entry, const std::string& path, const SaveSettings& settings) {
  // The old content must be read whole before anything is written: a file
  // that cannot be read stops the write here and stays as it is.
  Json doc = ReadDocument(path, settings).value_or(Json::object());
  doc[std::string(key)] = std::move(entry);
  WriteDocument(path, doc, settings);
}

std::optional<Json> SaveFile::FindValue(std::string_view key, const std::string& tag, const std::string& path,
                                        const SaveSettings& settings) {
  auto doc = ReadDocument(path, settings);
  if (!doc) return std::nullopt;
  const auto it = doc->find(std::string(key));
  if (it == doc->end()) return std::nullopt;
  if (!it->is_object() || !it->contains("value"))
    throw SaveError(SaveErrorKind::Damaged, Where(path) + "key " + Quoted(key) + " holds no stored value");
  if (const auto t = it->find("__type"); t != it->end()) {
    const std::string stored = t->is_string() ? t->get<std::string>() : std::string("?");
    if (!TagMatches(stored, tag))
      throw WrongType(key, tag, path, "the stored value is of type " + Quoted(stored));
  }
  return std::move((*it)["value"]);
}

SaveError SaveFile::WrongType(std::string_view key, const std::string& tag, const std::string& path,
                              const std::string& why) {
  return SaveError(SaveErrorKind::WrongType,
                   Where(path) + "key " + Quoted(key) + " cannot be read as " + Quoted(tag) + ": " + why);
}

bool SaveFile::KeyExists(std::string_view key, const std::string& path, const SaveSettings& settings) {
  auto doc = ReadDocument(path, settings);
  return doc && doc->contains(std::string(key));
}

void SaveFile::DeleteKey(std::string_view key, const std::string& path, const SaveSettings& settings) {
  auto doc = ReadDocument(path, settings);
  if (!doc || doc->erase(std::string(key)) == 0) return;
  WriteDocument(path, *doc, settings);
}

void SaveFile::DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw SaveError(SaveErrorKind::Io, "cannot delete " + Quoted(path) + ": " + std::strerror(errno));
}

}  // namespace qel::save
