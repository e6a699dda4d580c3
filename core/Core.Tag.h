// TTag: one named, coloured label that the user attaches to hosts (at most eight per host) and
// filters the views by; stored in the TAG table by the tag manager (Core.TagManager). The tag
// bars of the rendering library work with web colours, hence the two conversions.
#pragma once

#include <cstdint>
#include <string>

#include "brisel/source/common/Brisel.WebColor.h"
#include "core/Common.Types.h"

class TTag {
 public:
  TTag() = default;
  TTag(int32_t Id, std::string Name, TColor Color, std::string LeadIcon, std::string TrailIcon,
       int32_t SortOrder)
      : Id(Id), Name(std::move(Name)), Color(Color), LeadIcon(std::move(LeadIcon)),
        TrailIcon(std::move(TrailIcon)), SortOrder(SortOrder) {}

  int32_t Id = 0;    // row id in TAG; 0 for a new object
  std::string Name;  // unique in the table (case-sensitively)
  TColor Color = 0;
  std::string LeadIcon;   // icon shown before the name; empty for none
  std::string TrailIcon;  // icon shown after the name; empty for none
  int32_t SortOrder = 0;

  bool operator==(const TTag&) const = default;
};

// The colour's red, green and blue with alpha 255. The widget library's system colour codes
// cannot be resolved by the engine: only the low three bytes (0x00BBGGRR) are taken.
TBriselWebColor TColorToWebColor(TColor Color);
// Red, green and blue as a TColor; alpha and the current-colour marker are dropped.
TColor WebColorToTColor(TBriselWebColor Color);
