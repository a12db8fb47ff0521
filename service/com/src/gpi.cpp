/*
 * Evaluates the event map's rules for GPI pins, either as power states to apply or as text
 * describing what a pin does.
 */
#include "svccom/gpi.h"

namespace wallsvc {

namespace {
constexpr LONG kWallPowerAction = 0;  // "Turn videowall"
constexpr LONG kPowerOnParam = 0;     // "On"
}  // namespace

CComBSTR PinDescriptionLine(CEventMap& map, const _onEventAction& rule) {
  CComBSTR line(map.getValueByIndex(map.getActions(), rule.action));
  line += u"( ";
  line += map.getValueByIndex(map.getActionParams(), rule.actionParam);
  line += u" )\r\n";
  return line;
}

// Gives one entry per matching rule, in rule order; matching rules with actionParam 0 and 1 yield
// {1, 0}, no match an empty vector.
std::vector<BYTE> GpiPowerStates(const CEventMap& map, LONG pin, LONG state) {
  std::vector<BYTE> states;
  for (const _onEventAction& rule : map.getActionList())
    if (rule.event == pin && rule.eventParam == state && rule.action == kWallPowerAction)
      states.push_back(rule.actionParam == kPowerOnParam ? 1 : 0);
  return states;
}

// Appends, so existing text in both strings stays.
void AppendPinDescription(CEventMap& map, LONG pin, CComBSTR& on, CComBSTR& off) {
  for (const _onEventAction& rule : map.getActionList())
    if (rule.event == pin) (rule.eventParam != 0 ? on : off) += PinDescriptionLine(map, rule);
}

}  // namespace wallsvc
