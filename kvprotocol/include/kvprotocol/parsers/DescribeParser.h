#pragma once
// Reads one expression of a "describe_resp" reply: the variable's name as l-value and a JSON
// object describing it as r-value, for example
//   v={"group":"g","type":"T_INT","rd":1,"wr":0,"min":"-5","max":"10","default":"0","flags":3}
#include "kvprotocol/Exception.h"
#include "kvprotocol/Expression.h"

#include "kvbase/VariableInfo.h"

namespace kvprotocol::parsers {

/// Every failure of DescribeParser::parse, with the text of its cause after "caught error: ".
COMMON_DECLARE_EXCEPTION(DescribeParserException, kvprotocol::Exception);

class DescribeParser {
public:
    /// Deepest nesting of objects and arrays that a description's JSON text may have.
    static constexpr unsigned maxJsonNesting = 16;

    explicit DescribeParser(const Expression &expression);

    /// The description; "group", "type", "rd" and "wr" are mandatory. The description is taken
    /// as the server sends it, without the consistency checks of the VariableInfo constructor.
    /// Throws DescribeParserException only.
    kvbase::VariableInfo parse() const;

private:
    Expression expression;
};

} // namespace kvprotocol::parsers
