/*
 * Keeps a list of users in memory under one recursive mutex and mirrors it to a text file, one
 * line per user. Loading parses the lines into records; a change edits the list and then calls
 * Save, which renders the whole list and writes it only when it differs from the text last read or
 * written. The process-wide settings have a mutex of their own, and the default path counts only
 * for managers built after it is set.
 */
#include "main/lib/base/users/user_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "main/lib/base/cdata/bindatastream.h"
#include "main/lib/base/logger.h"
#include "main/lib/base/utils/env_utils.h"
#include "main/lib/base/utils/md5/cmd5.h"
#include "main/lib/base/utils/text_utils.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/base/user_manager";

struct ProcessSettings {
  std::mutex lock;
  std::string path = CUserManager::kDefaultPath;
  std::string initialAdminPassword;
};

ProcessSettings& Settings() {
  static ProcessSettings settings;
  return settings;
}

char RoleLetter(uint32_t role) {
  switch (role) {
    case 1:
      return 'x';
    case 2:
      return 'u';
    case 3:
      return 'o';
    case 4:
      return 'a';
    // Role 0 and unknown roles become '?', which RoleOfField turns into 0: a role of 7 does not
    // survive saving and reloading.
    default:
      return '?';
  }
}

uint32_t RoleOfField(const std::string& field) {
  switch (field.empty() ? '\0' : field[0]) {
    case 'x':
      return 1;
    case 'u':
      return 2;
    case 'o':
      return 3;
    case 'a':
      return 4;
    default:
      return 0;
  }
}

// A digest field as the file is written: exactly two hex digits per byte.
// Anything else is a damaged line, never a digest of zeros.
bool IsDigestField(const std::string& field) {
  return field.size() == 2 * kUserDigestSize && std::all_of(field.begin(), field.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

// Compares all 16 bytes whatever they hold, so timing tells nothing.
bool SameDigest(const uint8_t a[kUserDigestSize], const uint8_t b[kUserDigestSize]) {
  uint8_t difference = 0;
  for (size_t i = 0; i < kUserDigestSize; ++i) difference |= uint8_t(a[i] ^ b[i]);
  return difference == 0;
}

// A record as it leaves the manager: known by its digest only.
UserRecord HandOut(const UserRecord& record) {
  UserRecord copy = record;
  copy.passwordKnown = false;
  copy.password.clear();
  return copy;
}

UserRecord DigestRecord(uint32_t role, std::string name, const std::string& password) {
  UserRecord record;
  record.role = role;
  record.name = std::move(name);
  record.passwordKnown = false;
  CUserManager::ComputeDigest(record.digest, record.name, password);
  return record;
}

}  // namespace

IComponent* CUserManager::Create() { return new CUserManager(); }

void CUserManager::SetDefaultPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(Settings().lock);
  Settings().path = path;
}

std::string CUserManager::DefaultPath() {
  std::lock_guard<std::mutex> hold(Settings().lock);
  return Settings().path;
}

void CUserManager::SetInitialAdminPassword(const std::string& password) {
  std::lock_guard<std::mutex> hold(Settings().lock);
  Settings().initialAdminPassword = password;
}

std::string CUserManager::InitialAdminPassword() {
  {
    std::lock_guard<std::mutex> hold(Settings().lock);
    if (!Settings().initialAdminPassword.empty()) return Settings().initialAdminPassword;
  }
  return GetEnvText(kInitialAdminPasswordVariable);
}

CUserManager::CUserManager() : CUserManager(DefaultPath()) {}

CUserManager::CUserManager(std::string path) : path_(std::move(path)) {
  // The logger must exist before this component, so that teardown deletes it
  // after the destructor's last save, which may log.
  GetLogger();
  LoadFile();
}

// Retries a save that failed earlier; when the file text already matches the list, Save returns
// without writing.
CUserManager::~CUserManager() { Save(); }

std::string CUserManager::SaltedText(const std::string& name, const std::string& password) {
  // With the name in the hashed text, equal passwords of two users give different digests, and a
  // digest copied to another name does not match there.
  return name + ":" + kSalt + ":" + password;
}

uint8_t* CUserManager::ComputeDigest(uint8_t out[kUserDigestSize], const std::string& name,
                                     const std::string& password) {
  return CMD5::Digest(out, SaltedText(name, password));
}

std::vector<UserRecord>::iterator CUserManager::FindUser(const std::string& name) {
  return std::find_if(users_.begin(), users_.end(), [&](const UserRecord& u) { return u.name == name; });
}

std::vector<UserRecord>::const_iterator CUserManager::FindUser(const std::string& name) const {
  return std::find_if(users_.begin(), users_.end(), [&](const UserRecord& u) { return u.name == name; });
}

// The lock spans the search and the insertion, so two threads cannot both add one name.
// EnsureDefaultUser calls this while ImportUsers or ResetUsers already holds mutex_, which works
// because the mutex is recursive.
bool CUserManager::AddUser(const std::string& name, const std::string& password, int role) {
  CAutoLock hold(mutex_);
  if (FindUser(name) != users_.end()) return false;
  users_.push_back(DigestRecord(static_cast<uint32_t>(role), name, password));
  Save();
  return true;
}

bool CUserManager::DeleteUser(const std::string& name) {
  CAutoLock hold(mutex_);
  // Names can repeat, since ReadUsers adds lines without looking for duplicates. Lookups through
  // FindUser see only the first, so removing just that one would bring the next to light.
  const auto end =
      std::remove_if(users_.begin(), users_.end(), [&](const UserRecord& u) { return u.name == name; });
  if (end == users_.end()) return false;
  users_.erase(end, users_.end());
  Save();
  return true;
}

bool CUserManager::SetPassword(const std::string& name, const std::string& password) {
  CAutoLock hold(mutex_);
  const auto it = FindUser(name);
  if (it == users_.end()) return false;
  uint8_t digest[kUserDigestSize];
  ComputeDigest(digest, name, password);
  if (!SameDigest(digest, it->digest)) {
    std::memcpy(it->digest, digest, kUserDigestSize);
    Save();
  }
  return true;
}

bool CUserManager::SetRole(const std::string& name, int role) {
  CAutoLock hold(mutex_);
  const auto it = FindUser(name);
  if (it == users_.end()) return false;
  if (it->role != static_cast<uint32_t>(role)) {
    it->role = static_cast<uint32_t>(role);
    Save();
  }
  return true;
}

bool CUserManager::CheckPassword(const std::string& name, const std::string& password) const {
  uint8_t digest[kUserDigestSize];
  ComputeDigest(digest, name, password);
  return CheckDigest(name, digest);
}

bool CUserManager::CheckDigest(const std::string& name, const uint8_t digest[kUserDigestSize]) const {
  CAutoLock hold(mutex_);
  return CheckDigestUnlocked(name, digest);
}

bool CUserManager::CheckDigestUnlocked(const std::string& name, const uint8_t digest[kUserDigestSize]) const {
  const auto it = FindUser(name);
  return it != users_.end() && SameDigest(it->digest, digest);
}

UserRecord CUserManager::GetUser(const std::string& name) const {
  CAutoLock hold(mutex_);
  const auto it = FindUser(name);
  // An unknown name can be told by passwordKnown, which is true in a new record and false in one
  // from HandOut.
  return it == users_.end() ? UserRecord() : HandOut(*it);
}

std::vector<UserRecord> CUserManager::GetUsers() const {
  CAutoLock hold(mutex_);
  std::vector<UserRecord> copies;
  copies.reserve(users_.size());
  for (const auto& u : users_) copies.push_back(HandOut(u));
  return copies;
}

std::shared_ptr<CBinData> CUserManager::ExportUsers() const {
  CAutoLock hold(mutex_);
  const std::string text = WriteUsersText();
  return std::make_shared<CBinData>(std::vector<uint8_t>(text.begin(), text.end()));
}

void CUserManager::ImportUsers(const std::shared_ptr<CBinData>& data) {
  CAutoLock hold(mutex_);
  const CBinData empty;
  bindatastream in(data ? *data : empty);
  ReadUsers(in, false, nullptr);
  EnsureDefaultUser();
  Save();
}

void CUserManager::ResetUsers() {
  CAutoLock hold(mutex_);
  users_.clear();
  EnsureDefaultUser();
  Save();
}

// Acts only on an empty list, so a file whose users were all deleted gets an administrator again
// at the next load if a password is set. AddUser saves by itself; without a password, the later
// Save in ImportUsers and ResetUsers still writes the emptied list.
void CUserManager::EnsureDefaultUser() {
  if (!users_.empty()) return;
  const std::string password = InitialAdminPassword();
  if (password.empty()) {
    GetLogger()->Log(kLogWarning, kSource, __LINE__,
                     "[UserDB] No users and no initial administrator password (%s): no administrator created",
                     kInitialAdminPasswordVariable);
    return;
  }
  AddUser(kDefaultAdminName, password, kAdminRole);
}

CUserManager::ReadResult CUserManager::ReadUsers(std::istream& in, bool textMode, std::string* text) {
  users_.clear();
  ReadResult result;
  std::string line;
  int32_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // A last line without a line feed (as an editor may save the file) is a
    // line too. `text` keeps the file as read, so the next save ends it.
    const bool ended = !in.eof();
    if (textMode && !line.empty() && line.back() == '\r') line.pop_back();
    // The CR is already gone here, so a file with CR LF line ends can compare equal to the text
    // Save renders and is not rewritten for its line ends alone.
    if (text) *text += ended ? line + '\n' : line;
    const std::vector<std::string> fields = SplitText(line, ':');
    // In a line such as bob:0:u:pw the second field is ignored; the result is user bob, role 2,
    // with the digest of pw. A literal ':' in a name or password changes the field count, so the
    // file needs it percent-encoded.
    if (fields.size() == 4) {
      // An older file's password line: only its digest is kept.
      users_.push_back(
          DigestRecord(RoleOfField(fields[2]), PercentDecode(fields[0]), PercentDecode(fields[3])));
      result.passwordLines = true;
    } else if (fields.size() == 3 && IsDigestField(fields[1])) {
      UserRecord record;
      record.role = RoleOfField(fields[2]);
      record.name = PercentDecode(fields[0]);
      record.passwordKnown = false;
      CMD5::HexToDigest(record.digest, fields[1]);
      users_.push_back(std::move(record));
    } else {
      // The name before the first ':'; a line without one may be a password
      // or a digest, so only its number is shown.
      const size_t colon = line.find(':');
      const std::string shown =
          colon == std::string::npos ? "line " + std::to_string(lineNumber) : line.substr(0, colon);
      GetLogger()->Log(kLogError, kSource, 96, "[UserDB] Invalid line in user file: %s", shown.c_str());
    }
  }
  if (in.bad()) GetLogger()->Log(kLogError, kSource, 100, "[UserDB] File read error: %s", path_.c_str());
  return result;
}

void CUserManager::LoadFile() {
  std::string text;
  ReadResult result;
  {
    std::ifstream in(path_, std::ios::binary);
    if (in.is_open()) result = ReadUsers(in, true, &text);
  }
  // Must come before EnsureDefaultUser: its AddUser may save and update savedText_, which a later
  // assignment would set back to the old text. A missing file leaves the text empty, equal to that
  // of an empty list, so no file is created for it.
  savedText_ = text;
  EnsureDefaultUser();
  if (result.passwordLines) Save();
}

std::string CUserManager::WriteUsersText() const {
  std::string text;
  // User bob with role 2 becomes bob, 32 hex digits and u, joined by ':', the three-field form
  // that ReadUsers accepts.
  for (const auto& u : users_) {
    text += PercentEncode(u.name);
    text += ':';
    text += CMD5::DigestToHex(u.digest);
    text += ':';
    text += RoleLetter(u.role);
    text += '\n';
  }
  return text;
}

// Needs mutex_ held, except in the constructor and destructor, where no other thread may use the
// object. On failure savedText_ keeps the old text, so the next change or the destructor tries
// again.
void CUserManager::Save() {
  const std::string text = WriteUsersText();
  if (text == savedText_) return;
  if (!WriteFileAtomically(text)) {
    GetLogger()->Log(kLogError, kSource, 152, "[UserDB] Failed to export users to database!");
    return;
  }
  savedText_ = text;
}

bool CUserManager::WriteFileAtomically(const std::string& text) const {
  // The temporary file lies in the same folder because rename replaces a file in one step only
  // within a file system; a reader sees the old list or the new one, not a half-written one.
  // mkstemp overwrites the six X in place.
  std::string temp = path_ + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // Owner-only access is set before the first byte is written.
  bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += size_t(n);
  }
  // The data must reach the disk before the rename, else a crash could leave the new name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  // close stands first so that the descriptor is released even when an earlier step failed.
  ok = (close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const size_t slash = path_.rfind('/');
  // "users.db" gives ".", "/users.db" gives "/" and "/data/users.db" gives "/data".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // The new file is already in place, so a folder that cannot be opened or synced does not turn
  // the result into a failure.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace zqlib
