#pragma once

// Project.Market: the rows of Markets.db that the code itself names.
namespace model {

inline constexpr int kUnitedStatesMarket = 1;
inline constexpr int kEn54Market = 4;

} // namespace model
