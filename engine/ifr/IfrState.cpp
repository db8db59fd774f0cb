// The reset of every global of the IFR parser, accessors and evaluator.
#include "engine/ifr/IfrState.h"

#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/ifr/IfrParser.h"
#include "engine/ifr/IfrSeams.h"

VOID ResetIfrState(VOID) {
  ResetIfrParserState();
  ResetIfrExpressionState();
  ResetIfrAccessorState();
  ResetIfrSessionLinkState();
}
