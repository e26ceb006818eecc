#pragma once
// CUserManager: the library's user list (name, role, salted MD5 digest of the
// password) kept in the user file "users.db". The file never holds a
// password: users are written as digest lines, password lines of older files
// are digested on load and the file rewritten, and no operation hands out a
// password. A stored digest passes CheckDigest like the password itself, so
// the file is written with mode 0600. The component checks no caller rights:
// whoever exposes it must.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/synchron_pthread.h"

namespace zqlib {

inline constexpr size_t kUserDigestSize = 16;

struct UserRecord {
  uint32_t role = 0;  // 0 none, 1 x, 2 u, 3 o, 4 a (administrator)
  std::string name;
  bool passwordKnown = true;  // records handed out for a user are always false
  std::string password;       // never filled for a user
  uint8_t digest[kUserDigestSize] = {};
};

class CUserManager : public IComponent {
 public:
  static constexpr const char* kDefaultPath = "users.db";
  static constexpr const char* kSalt = "Mabreky Grain (q)";
  // Environment variable that gives the first administrator's password.
  static constexpr const char* kInitialAdminPasswordVariable = "ZQLIB_INITIAL_ADMIN_PASSWORD";
  static constexpr const char* kDefaultAdminName = "admin";
  static constexpr uint32_t kAdminRole = 4;

  // The factory of the repository's registration.
  static IComponent* Create();

  // The user file of the manager that the repository creates.
  static void SetDefaultPath(const std::string& path);
  static std::string DefaultPath();

  // The setting InitialAdminPassword: the value given here when not empty,
  // else the environment variable above. Empty: no first administrator.
  static void SetInitialAdminPassword(const std::string& password);
  static std::string InitialAdminPassword();

  CUserManager();  // over DefaultPath()
  explicit CUserManager(std::string path);
  // Saves once more when the list differs from the file.
  ~CUserManager() override;
  CUserManager(const CUserManager&) = delete;
  CUserManager& operator=(const CUserManager&) = delete;

  // False when the name exists.
  bool AddUser(const std::string& name, const std::string& password, int role);
  // Removes every record of the name; false when there was none.
  bool DeleteUser(const std::string& name);
  bool SetPassword(const std::string& name, const std::string& password);
  bool SetRole(const std::string& name, int role);
  // Compare digests in constant time; change nothing.
  bool CheckPassword(const std::string& name, const std::string& password) const;
  bool CheckDigest(const std::string& name, const uint8_t digest[kUserDigestSize]) const;
  bool CheckDigestUnlocked(const std::string& name, const uint8_t digest[kUserDigestSize]) const;

  // A copy of the first record of the name, or a new record for an unknown one.
  UserRecord GetUser(const std::string& name) const;
  std::vector<UserRecord> GetUsers() const;

  // The user-file text of the list (digest lines) in a new buffer.
  std::shared_ptr<CBinData> ExportUsers() const;
  // Replaces the list by the users of a user-file text, then saves.
  void ImportUsers(const std::shared_ptr<CBinData>& data);
  // Empties the list, adds the first administrator, saves.
  void ResetUsers();

  static uint8_t* ComputeDigest(uint8_t out[kUserDigestSize], const std::string& name,
                                const std::string& password);
  static std::string SaltedText(const std::string& name, const std::string& password);

  const std::string& Path() const { return path_; }

 private:
  std::vector<UserRecord>::iterator FindUser(const std::string& name);
  std::vector<UserRecord>::const_iterator FindUser(const std::string& name) const;
  void EnsureDefaultUser();
  void LoadFile();
  // Replaces the list by the lines of `in`, the last one with or without its
  // line feed. `textMode`: a CR at a line's end is part of the line end.
  // Returns whether a line held a password (digested here), and adds the
  // text read to `text` when given.
  struct ReadResult {
    bool passwordLines = false;
  };
  ReadResult ReadUsers(std::istream& in, bool textMode, std::string* text);
  std::string WriteUsersText() const;
  void Save();
  // Writes the text to a temporary file beside the user file and renames it
  // over the file; false on any failure (nothing is left behind).
  bool WriteFileAtomically(const std::string& text) const;

  CMutex mutex_;
  std::string path_;
  std::vector<UserRecord> users_;
  std::string savedText_;  // the text in the user file as last read or written
};

}  // namespace zqlib
