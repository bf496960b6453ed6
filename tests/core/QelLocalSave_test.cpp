/*
 * Drives the keyed save file from end to end on real files, and checks returned values, captured
 * log lines and the bytes on disk. The fixture loads the settings that hold the save password
 * before each test and resets the process state afterwards, since path, settings and logs are
 * shared by the whole process. The operations report failure differently: Save and Load log an
 * error line, HasKey throws, and Remove leaves the file alone without a word. Several tests
 * therefore take the file's bytes before a failing call and compare them after it. Files from
 * other sources are made by sealing text directly, past QelLocalSave.
 */
#include "core/QelLocalSave.h"

#include <gtest/gtest.h>

#include "support/SaveFileOracle.h"
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/QelJson.h"
#include "core/QelSettings.h"
#include "platform/engine/Device.h"
#include "platform/save/AtomicFile.h"
#include "platform/save/SaveCipher.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel::test_records {

// Shaped like the ad facade's daily counter record.
struct DayCounter {
  // The tag stored beside a value spells the type with its namespace, as in
  // "qel::test_records::DayCounter,qel". Renaming either changes the text that the sealing test
  // expects. The member order matters as well, because tests fill the record with {year, month,
  // day, count}.
  std::int32_t year = 0, month = 0, day = 0, count = 0;
};

// A user-data record whose creation hook leaves a mark.
struct Profile : UserDataBase {
  std::string name;
  std::int32_t level = 0;
  // Left out of the JsonMap below, so it is neither stored nor loaded. After a load it tells only
  // whether the creation hook ran.
  bool created = false;
  void OnInstanceCreated() override { created = true; }
};

// A record carrying a free JSON value.
struct Notes {
  Json extra;
};

}  // namespace qel::test_records

template <>
struct qel::JsonMap<qel::test_records::DayCounter> {
  using T = qel::test_records::DayCounter;
  static constexpr const char* Name = "DayCounter";
  static constexpr auto Fields = std::make_tuple(JsonKey("year", &T::year), JsonKey("month", &T::month),
                                                 JsonKey("day", &T::day), JsonKey("count", &T::count));
};
template <>
struct qel::JsonMap<qel::test_records::Profile> {
  using T = qel::test_records::Profile;
  static constexpr const char* Name = "Profile";
  static constexpr auto Fields = std::make_tuple(JsonKey("name", &T::name), JsonKey("level", &T::level));
};

template <>
struct qel::JsonMap<qel::test_records::Notes> {
  static constexpr const char* Name = "Notes";
  static constexpr auto Fields = std::make_tuple(JsonKey("extra", &qel::test_records::Notes::extra));
};

namespace qel {
namespace {

using test_records::DayCounter;
using test_records::Profile;
using Bytes = std::vector<std::uint8_t>;

// Must match the fixture file: HandDecrypt opens the store's files with it, and TearDown searches
// the log for it.
constexpr const char* kTestPassword = "qeltestpwd";  // tests/fixtures/settings.json

// Opened as binary and read through a stream buffer iterator, so no byte is translated or skipped
// as white space. A file that cannot be opened gives an empty vector.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using qel::testing::HandDecrypt;

class QelLocalSaveTest : public testing::EngineTest {
 protected:
  // The base comes first, because the settings are loaded into the engine environment it prepares.
  // TearDown undoes the two in reverse order.
  void SetUp() override {
    EngineTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
  }
  void TearDown() override {
    // No log line may carry the password or a stored value.
    for (const auto& m : Logs().Messages()) {
      // This runs after every test of the fixture, which is why stored texts so often contain
      // "secret-value": a log line that quotes one fails the test that caused it.
      EXPECT_EQ(m.find(kTestPassword), std::string::npos) << m;
      EXPECT_EQ(m.find("secret-value"), std::string::npos) << m;
    }
    qel::testing::ResetProcessState<qel::testing::Part::Core>();
    EngineTest::TearDown();
  }
  static bool Exists(const std::string& p) { return std::filesystem::exists(p); }
};

TEST_F(QelLocalSaveTest, PathIsTheDataFileInThePersistentFolder) {
  EXPECT_EQ(QelLocalSave::PATH(), engine::Device::PersistentDataPath() + "/_data");
  // A slash at the end of the folder must not be doubled. The second answer also shows that the
  // path follows the current folder and is not fixed at the first call.
  engine::Device::SetPersistentDataPath(_dir.Str() + "/trailing/");
  EXPECT_EQ(QelLocalSave::PATH(), _dir.Str() + "/trailing/_data");
}

TEST_F(QelLocalSaveTest, TextsUnderKeysAreStoredReplacedAndKept) {
  QelLocalSave::Save<std::string>("first", "secret-value one");
  // A string literal is stored as a string and reads back as std::string, just like the call with
  // the type spelled out.
  QelLocalSave::Save("second", "secret-value 二");
  EXPECT_EQ(QelLocalSave::Load<std::string>("first"), "secret-value one");
  EXPECT_EQ(QelLocalSave::Load<std::string>("second"), "secret-value 二");
  QelLocalSave::Save("first", "secret-value three");
  EXPECT_EQ(QelLocalSave::Load<std::string>("first"), "secret-value three");
  EXPECT_EQ(QelLocalSave::Load<std::string>("second"), "secret-value 二");

  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "LocalSave 保存数据: first"));
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "LocalSave 加载数据: second, Path: " + QelLocalSave::PATH()));
  EXPECT_TRUE(Logs().Messages(engine::LogType::Error).empty());
}

TEST_F(QelLocalSaveTest, TheFileIsSealedWithTheConfiguredPasswordAndTagsRecords) {
  QelLocalSave::Save<DayCounter>("KEY_AD_PLAYDATA", {2024, 5, 17, 3});
  QelLocalSave::Save("lua", "secret-value");
  // The file's own text is indented, so it is parsed and dumped again in compact form before the
  // comparison. Keys inside "value" follow the order of the record's Fields tuple.
  const auto doc = Json::parse(HandDecrypt(ReadBytes(QelLocalSave::PATH()), kTestPassword));
  EXPECT_EQ(doc.dump(),
            R"({"KEY_AD_PLAYDATA":{"__type":"qel::test_records::DayCounter,qel",)"
            R"("value":{"year":2024,"month":5,"day":17,"count":3}},)"
            R"("lua":{"__type":"string","value":"secret-value"}})");
  auto c = QelLocalSave::Load<DayCounter>("KEY_AD_PLAYDATA");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->year, 2024);
  EXPECT_EQ(c->count, 3);
}

TEST_F(QelLocalSaveTest, AMissingKeyOrFileGivesNothingWithTheWarningLine) {
  // No file exists yet, while further down the file exists without the key. Both must give the
  // same line, logged at the ordinary level although it begins with "WARNING".
  EXPECT_FALSE(QelLocalSave::Load<std::string>("never"));
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "WARNING: QelLocalSave Key 不存在: never"));
  EXPECT_FALSE(QelLocalSave::HasKey("never"));

  QelLocalSave::Save("other", "x");
  // Drops the lines of the first half, so that the count of 1 belongs to the next load alone.
  Logs().Clear();
  EXPECT_FALSE(QelLocalSave::Load<DayCounter>("never"));
  EXPECT_EQ(Logs().Count("WARNING: QelLocalSave Key 不存在: never"), 1);
  EXPECT_TRUE(Logs().Messages(engine::LogType::Error).empty());
  EXPECT_TRUE(QelLocalSave::HasKey("other"));
  EXPECT_FALSE(QelLocalSave::HasKey("never"));
}

TEST_F(QelLocalSaveTest, AFileUnderAnotherPasswordIsReportedAndNeverOverwritten) {
  // A copy of the store's own settings with only the password changed, so the password is the sole
  // reason why the later calls fail.
  save::SaveSettings other = QelLocalSave::saveSettings();
  other.password = "otherpassw";
  save::SaveFile::Save<std::string>("progress", "secret-value", QelLocalSave::PATH(), other);
  const Bytes stored = ReadBytes(QelLocalSave::PATH());

  EXPECT_FALSE(QelLocalSave::Load<std::string>("progress"));
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error, "QelLocalSave Load Exception: qel::save::SaveError: "));

  // The save refuses instead of starting a new file that would drop the
  // player's other keys.
  QelLocalSave::Save("new", "v");
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error, "QelLocalSave Save Exception: qel::save::SaveError: "));
  // HasKey throws here instead of answering false; otherwise a caller would take an unreadable
  // file for one without the key.
  EXPECT_THROW(QelLocalSave::HasKey("progress"), save::SaveError);
  Logs().Clear();
  QelLocalSave::Remove("progress");
  EXPECT_TRUE(Logs().Messages().empty());
  EXPECT_EQ(ReadBytes(QelLocalSave::PATH()), stored);
  // The record can still be read under its own password, so the refused calls cost nothing.
  EXPECT_EQ(save::SaveFile::TryLoad<std::string>("progress", QelLocalSave::PATH(), other), "secret-value");

  // Deleting does not depend on the password. Once the unreadable file is gone, a save can start a
  // new one.
  QelLocalSave::DeleteData();
  QelLocalSave::Save("new", "v");
  EXPECT_EQ(QelLocalSave::Load<std::string>("new"), "v");
}

// A value nested past the JSON cap is refused with the save's error line and
// the stored file stays as it was; the same holds for a file nested that deep.
TEST_F(QelLocalSaveTest, ANestingPastTheCapIsAFailureThatKeepsTheFile) {
  QelLocalSave::Save("keep", "secret-value");
  const Bytes before = ReadBytes(QelLocalSave::PATH());
  test_records::Notes deep;
  // Wraps the payload in one more array per turn, 50000 levels against a cap of 512. The move
  // keeps each turn from copying everything built so far.
  for (int i = 0; i < 50000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep.extra));
    deep.extra = std::move(outer);
  }
  // The value is refused before the file is touched, so the message carries the JsonError itself.
  // In the second half the stored file is at fault, and the error is a SaveError.
  QelLocalSave::Save("notes", deep);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error,
                              "QelLocalSave Save Exception: qel::JsonError: nested deeper than 512 levels"));
  EXPECT_EQ(ReadBytes(QelLocalSave::PATH()), before);

  save::SaveFile::DeleteFile(QelLocalSave::PATH());
  // The 600 arrays alone exceed the cap, before the two objects around them are counted.
  std::string text = R"({"keep":{"__type":"string","value":)" + std::string(600, '[') + std::string(600, ']') + "}}";
  // Sealed with the right password, so decryption succeeds and only the nesting can make the load
  // fail.
  save::WriteFileAtomically(QelLocalSave::PATH(), save::SaveCipher::Seal(text, kTestPassword));
  const Bytes damaged = ReadBytes(QelLocalSave::PATH());
  Logs().Clear();
  EXPECT_FALSE(QelLocalSave::Load<std::string>("keep"));
  // Saving an unrelated key fails as well: its result has to keep the other keys of the file, and
  // those cannot be read.
  QelLocalSave::Save("other", "v");
  EXPECT_EQ(Logs().Count("QelLocalSave Load Exception: qel::save::SaveError: "), 1);
  EXPECT_EQ(Logs().Count("QelLocalSave Save Exception: qel::save::SaveError: "), 1);
  EXPECT_EQ(ReadBytes(QelLocalSave::PATH()), damaged);
}

// The ad counter's flow (load, or start anew, then change and save) over a record written by
// another build, its tag spelled another way and carrying a field this build
// does not know: the record is read, and the save keeps that field.
TEST_F(QelLocalSaveTest, ARecordOfAnotherBuildIsUpdatedNotReplaced) {
  const std::string text =
      R"({"KEY_AD_PLAYDATA":{"__type":"qel.test_records.DayCounter, Assembly-CSharp",)"
      R"("value":{"year":2024,"month":5,"day":17,"count":3,"bonus":2}},"lua":{"__type":"string","value":"s"}})";
  save::WriteFileAtomically(QelLocalSave::PATH(), save::SaveCipher::Seal(text, kTestPassword));
  // If the differing tag made the load fail, value_or would supply a counter of zeros, and the
  // save below would wipe the player's date and count. The check for 3 rules that out.
  DayCounter c = QelLocalSave::Load<DayCounter>("KEY_AD_PLAYDATA").value_or(DayCounter{});
  EXPECT_EQ(c.count, 3);
  c.count = 4;
  QelLocalSave::Save("KEY_AD_PLAYDATA", c);
  EXPECT_TRUE(Logs().Messages(engine::LogType::Error).empty());
  const auto doc = Json::parse(HandDecrypt(ReadBytes(QelLocalSave::PATH()), kTestPassword));
  // The save merges into the stored object: count goes from 3 to 4 in its old position, and
  // "bonus", which DayCounter does not have, stays.
  EXPECT_EQ(doc.at("KEY_AD_PLAYDATA").at("value").dump(),
            R"({"year":2024,"month":5,"day":17,"count":4,"bonus":2})");
  EXPECT_EQ(doc.at("lua").at("value"), "s");
}

TEST_F(QelLocalSaveTest, AValueOfAnotherTypeIsALoadFailure) {
  QelLocalSave::Save("text", "secret-value");
  QelLocalSave::Save<DayCounter>("record", {1, 2, 3, 4});
  EXPECT_FALSE(QelLocalSave::Load<DayCounter>("text"));
  EXPECT_FALSE(QelLocalSave::Load<std::string>("record"));
  EXPECT_FALSE(QelLocalSave::Load<std::int32_t>("text"));
  // One line per load: text read as a record, a record read as text, and text read as a number.
  // The caller gets the same empty result as for a missing key, so only the log tells them apart.
  EXPECT_EQ(Logs().Count("QelLocalSave Load Exception: "), 3);
}

TEST_F(QelLocalSaveTest, WithoutASavePasswordEveryOperationFailsSafely) {
  QelLocalSave::Save("k", "v");
  const Bytes stored = ReadBytes(QelLocalSave::PATH());
  // Takes the password away while the file stays. The failure is now a SettingsError, yet each
  // operation reports it as it would an unreadable file: Load and Save log, HasKey throws, and
  // Remove changes nothing.
  QelSettings::Unload();
  EXPECT_FALSE(QelLocalSave::Load<std::string>("k"));
  QelLocalSave::Save("k", "w");
  EXPECT_EQ(Logs().Count("QelLocalSave Load Exception: qel::SettingsError: "), 1);
  EXPECT_EQ(Logs().Count("QelLocalSave Save Exception: qel::SettingsError: "), 1);
  EXPECT_THROW(QelLocalSave::HasKey("k"), SettingsError);
  QelLocalSave::Remove("k");
  EXPECT_EQ(ReadBytes(QelLocalSave::PATH()), stored);
}

TEST_F(QelLocalSaveTest, RemoveAndDeleteData) {
  QelLocalSave::Remove("a");  // no file
  EXPECT_FALSE(Exists(QelLocalSave::PATH()));
  QelLocalSave::Save("a", "1");
  QelLocalSave::Save("b", "2");
  // Removing a key that the file does not hold is no error, and neither is a remove without a file
  // or, further down, a second DeleteData.
  QelLocalSave::Remove("missing");
  QelLocalSave::Remove("a");
  EXPECT_FALSE(QelLocalSave::HasKey("a"));
  EXPECT_EQ(QelLocalSave::Load<std::string>("b"), "2");
  EXPECT_TRUE(Logs().Messages(engine::LogType::Error).empty());

  QelLocalSave::DeleteData();
  EXPECT_FALSE(Exists(QelLocalSave::PATH()));
  EXPECT_NO_THROW(QelLocalSave::DeleteData());
}

TEST_F(QelLocalSaveTest, ExplicitPathOverloadsUseTheSameSettings) {
  // The test does not create the "elsewhere" folder; the save has to do so.
  const std::string path = _dir.Str() + "/elsewhere/slot1";
  QelLocalSave::Save("k", "v", path);
  Logs().Clear();
  EXPECT_EQ(QelLocalSave::Load<std::string>("k", path), "v");
  EXPECT_FALSE(Logs().Contains("LocalSave 加载数据"));
  // The nine characters are the opening brace, a line break, a tab, the quoted key and " : ",
  // which fixes the indented layout of the stored text.
  EXPECT_EQ(HandDecrypt(ReadBytes(path), kTestPassword).substr(0, 9), "{\n\t\"k\" : ");
  EXPECT_FALSE(Exists(QelLocalSave::PATH()));
}

TEST_F(QelLocalSaveTest, RawBytesInThePersistentFolder) {
  EXPECT_FALSE(QelLocalSave::LoadBytesFromPersistentPath("raw.bin"));
  const std::string path = engine::Device::PersistentDataPath() + "/raw.bin";
  // Compares the whole list, so a missing file must log the attempt and nothing else; the
  // completion line appears only after a successful read.
  EXPECT_EQ(Logs().Messages(), std::vector<std::string>{"尝试加载数据: " + path});

  // The values 0 and 255 show that the bytes are neither cut at a zero nor treated as text.
  const Bytes bytes{0, 1, 2, 255};
  QelLocalSave::WriteBytesToPersistentPath("raw.bin", bytes);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "保存数据: " + path));
  EXPECT_EQ(QelLocalSave::LoadBytesFromPersistentPath("raw.bin"), bytes);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "数据加载完成: data is null: False"));
  QelLocalSave::WriteBytesToPersistentPath("raw.bin", {});
  // An empty file gives an empty vector, while a missing file gives no value at all.
  EXPECT_EQ(QelLocalSave::LoadBytesFromPersistentPath("raw.bin"), Bytes{});

  // A folder stands where the file should go, so the write cannot succeed. Unlike Save, the raw
  // write throws to its caller instead of logging.
  std::filesystem::create_directories(engine::Device::PersistentDataPath() + "/dir");
  EXPECT_THROW(QelLocalSave::WriteBytesToPersistentPath("dir", bytes), save::SaveError);
}

TEST_F(QelLocalSaveTest, UserDataRecords) {
  const Profile made = UserDataBase::CreateInstance<Profile>();
  EXPECT_TRUE(made.created);

  // Nothing stored: logged, and a fresh record that is not saved.
  EXPECT_FALSE(UserDataBase::LoadLocalData<Profile>("profile"));
  EXPECT_TRUE(Logs().Contains(engine::LogType::Log, "本地数据加载失败: profile"));
  const Profile fresh = UserDataBase::LoadOrCreateLocalData<Profile>("profile");
  EXPECT_TRUE(fresh.created);
  EXPECT_EQ(fresh.level, 0);
  // LoadOrCreateLocalData only hands the new record back; it reaches the disk when the caller
  // saves it.
  EXPECT_FALSE(Exists(QelLocalSave::PATH()));

  Profile p;
  p.name = "Lin";
  p.level = 12;
  QelLocalSave::Save("profile", p);
  const Profile loaded = UserDataBase::LoadOrCreateLocalData<Profile>("profile");
  EXPECT_EQ(loaded.name, "Lin");
  EXPECT_EQ(loaded.level, 12);
  EXPECT_FALSE(loaded.created);  // loaded, not created
}

}  // namespace
}  // namespace qel
