/*
 * Ranks user settings by a chosen key and returns positions into the caller's vector, so the keys
 * themselves stay where they are. The comparison also works on its own for two keys, and the sort
 * reaches it through index pairs. The tip text is built independently of both.
 */
#include "ui/measurement/UserSettingOrder.h"

#include <QString>

#include <algorithm>
#include <numeric>

namespace vsk {

bool UserSettingComesFirst(TUserSettingSort Sort, const TUserSettingKey& A, const TUserSettingKey& B) {
  switch (Sort) {
    case ussName:
      return QString::fromStdString(A.Name).toLower() < QString::fromStdString(B.Name).toLower();
    case ussTime:
      return A.Created > B.Created;
    case ussLastUsed: {
      // Created 10 and LastUsed 0 count as 10, ranking above a LastUsed of 9.
      const double a = A.LastUsed != 0 ? A.LastUsed : A.Created;
      const double b = B.LastUsed != 0 ? B.LastUsed : B.Created;
      return a > b;
    }
  }
  return false;
}

std::vector<size_t> UserSettingOrder(TUserSettingSort Sort, const std::vector<TUserSettingKey>& Keys) {
  std::vector<size_t> order(Keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return UserSettingComesFirst(Sort, Keys[a], Keys[b]); });
  return order;
}

std::string UserSettingInfoTip(const std::string& Name, const std::string& Comment) {
  std::string tip = "Setting: \"" + Name + "\"";
  // Trimming serves the test only; the comment is appended untrimmed.
  if (!QString::fromStdString(Comment).trimmed().isEmpty()) tip += "\r\nComment: \r\n" + Comment;
  return tip;
}

}  // namespace vsk
