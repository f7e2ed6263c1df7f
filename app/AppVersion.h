#pragma once
namespace brimlow {
// The program's version as shown to the user and sent with web links.
inline constexpr const char* kAppVersion = "0.7.3";
// The maker's web address (the site command adds "/?frombl" and the version), its host name, and the
// mail address of the about box.
inline constexpr const char* kMakerSite = "https://fennimar.example";
inline constexpr const char* kMakerHost = "fennimar.example";
inline constexpr const char* kMakerMail = "brimlow@fennimar.example";
} // namespace brimlow
