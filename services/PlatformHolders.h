// Platform holders without behaviour: the app-tracking permission (refused on
// Android, and headless everywhere) and the two notification singletons.
#pragma once

#include "core/QelSingleton.h"

namespace qel {

class iOS14AppTracking {
 public:
  // Whether the user allows app tracking; always false on Android.
  static bool IsAllowAppTracking();
  // Asks for the permission; shows nothing on Android.
  static void ShowAppTracking();
};

// Hands the app-tracking answer to the Lua-facing helpers (the host sits
// below this layer and cannot ask the holder itself). Call once at start.
void InstallPlatformHolders();

class LocalNotification : public QelSingleton<LocalNotification> {
 protected:
  void InitOnCreate() override {}

 private:
  void ConstructAndroidChannel() {}
  void ConstructAndroidNotification() {}
  void ConstructAndroidNotification2() {}
};

class OneSignalNotification : public QelSingleton<OneSignalNotification> {};

}  // namespace qel
