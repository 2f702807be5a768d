#pragma once

// The table aliases: each names one directory of tables.
namespace model::alias {

inline constexpr const char* kGlobal = "Tivel_Global";
inline constexpr const char* kWork = "Tivel_Work";
inline constexpr const char* kTemp = "Tivel_Temp";
inline constexpr const char* kStatic = "Tivel_Static";
inline constexpr const char* kLookups = "Tivel_Lookups";
inline constexpr const char* kSkeleton = "Tivel_Skeleton";
inline constexpr const char* kProject = "Tivel_Project";

} // namespace model::alias
