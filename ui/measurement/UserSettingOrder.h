#pragma once
// The order of a frame's list of user settings and the tip shown over each one.

#include <string>
#include <vector>

namespace vsk {

enum TUserSettingSort { ussName, ussTime, ussLastUsed };

struct TUserSettingKey {
  std::string Name;
  double Created = 0;   // date-time number
  double LastUsed = 0;  // 0: never used
};

// Name: lower-cased names ascending; Time: newest first; Last Used: the last use, or the
// creation of a setting never used, newest first.
bool UserSettingComesFirst(TUserSettingSort Sort, const TUserSettingKey& A, const TUserSettingKey& B);
// The indices of `Keys` in list order (equal keys keep their order).
std::vector<size_t> UserSettingOrder(TUserSettingSort Sort, const std::vector<TUserSettingKey>& Keys);
// "Setting: \"name\"", with "\r\nComment: \r\n" and the comment when it is not blank.
std::string UserSettingInfoTip(const std::string& Name, const std::string& Comment);

}  // namespace vsk
