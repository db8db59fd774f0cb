// Number parsing and formatting into memory for the UEFI build's libraries: strtol, strtoul,
// strtod and the vsnprintf family (musl's versions read and write through its own FILE streams
// and need its LP64 types, so they do not build here as they are).
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Turns text into numbers and numbers into text, keeping no state between calls. The integer
// readers share one digit loop that builds an unsigned magnitude and reports sign and overflow
// apart, so each entry point can apply its own range. vsnprintf collects one conversion at a time
// in a Spec and passes the argument to a writer that ends in PutField, where padding is decided.
// Characters go through Output, which goes on counting once the buffer is full. pow gives strtod
// and PutFixed their powers of ten.
extern "C" double pow(double, double);

namespace {

bool IsSpace(char C) { return C == ' ' || (C >= '\t' && C <= '\r'); }

// A non-digit, the terminator included, gives 99, above the largest base of 36, so a caller's
// "less than Base" test also ends its loop. Setting bit 32 folds capitals onto small letters.
int DigitValue(char C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  if ((C | 32) >= 'a' && (C | 32) <= 'z') {
    return (C | 32) - 'a' + 10;
  }
  return 99;
}

// Parses an integer as strtoull does; *Negative tells the sign, *Overflow a value past Limit.
unsigned long long ParseUnsigned(const char *Text, char **End, int Base, bool *Negative, unsigned long long Limit,
                                 bool *Overflow) {
  const char *Walk = Text;
  *Negative = false;
  *Overflow = false;
  while (IsSpace(*Walk)) {
    Walk++;
  }
  if (*Walk == '+' || *Walk == '-') {
    *Negative = *Walk++ == '-';
  }
  // The prefix counts only if a hex digit follows. For "0xg" just the "0" is parsed and *End is
  // left at the "x".
  if ((Base == 0 || Base == 16) && Walk[0] == '0' && (Walk[1] | 32) == 'x' && DigitValue(Walk[2]) < 16) {
    Walk += 2;
    Base = 16;
  } else if (Base == 0) {
    // The leading 0 of an octal number is not skipped, so a lone "0" still counts as a digit.
    Base = Walk[0] == '0' ? 8 : 10;
  }
  const char *Digits = Walk;
  unsigned long long Value = 0;
  if (Base >= 2 && Base <= 36) {
    for (; DigitValue(*Walk) < Base; Walk++) {
      unsigned Digit = static_cast<unsigned>(DigitValue(*Walk));
      // Tests before multiplying, so Value cannot wrap. With Limit 2147483648 and base 10,
      // 214748364 may take an 8, as (Limit - 8) / 10 is 214748364, but not a 9, which lowers the
      // bound to 214748363. After an overflow the loop still consumes digits, so *End lands behind
      // the whole number.
      if (Value > (Limit - Digit) / static_cast<unsigned>(Base)) {
        *Overflow = true;
        Value = Limit;
      } else if (!*Overflow) {
        Value = Value * static_cast<unsigned>(Base) + Digit;
      }
    }
  }
  // Without a digit *End goes back to the very start, before any spaces or sign, which tells the
  // caller that nothing was parsed.
  if (End != nullptr) {
    *End = const_cast<char *>(Walk == Digits ? Text : Walk);
  }
  return Value;
}

long long ParseSigned(const char *Text, char **End, int Base, long long Min, long long Max) {
  bool Negative = false;
  bool Overflow = false;
  // Parsed against the larger magnitude (the minimum's), then held to the sign's limit.
  unsigned long long Value = ParseUnsigned(Text, End, Base, &Negative, static_cast<unsigned long long>(-(Min + 1)) + 1,
                                           &Overflow);
  // Min + 1 is negated instead of Min, whose own negation would overflow. For a Min of -2147483648
  // this gives 2147483647 + 1, so "-2147483648" is accepted while "2147483648" is held to Max.
  unsigned long long Limit = Negative ? static_cast<unsigned long long>(-(Min + 1)) + 1 : static_cast<unsigned long long>(Max);
  if (Overflow || Value > Limit) {
    return Negative ? Min : Max;
  }
  return Negative ? static_cast<long long>(0 - Value) : static_cast<long long>(Value);
}

// ---- Formatting ----

struct Output {
  char *Buffer;
  size_t Size;
  size_t Length;
  void Put(char C) {
    // Keeps the last byte for the terminator. With Size 4, "hello" stores "hel" and Length becomes
    // 5; with Size 0 nothing is written.
    if (Length + 1 < Size) {
      Buffer[Length] = C;
    }
    Length++;
  }
  void Repeat(char C, int Count) {
    for (int Index = 0; Index < Count; Index++) {
      Put(C);
    }
  }
};

// Precision -1 means none was given, which differs from 0: zero padding depends on it, and so do
// the default digit counts.
struct Spec {
  bool Left = false, Plus = false, Space = false, Alternate = false, Zero = false;
  int Width = 0;
  int Precision = -1;
};

// Writes a field: Prefix (sign, 0x), leading zeros to Digits' precision, the digits, padding.
void PutField(Output *Out, const Spec &Format, const char *Prefix, const char *Digits, int DigitCount, int MinDigits) {
  int PrefixLength = 0;
  while (Prefix[PrefixLength] != '\0') {
    PrefixLength++;
  }
  int Zeros = MinDigits > DigitCount ? MinDigits - DigitCount : 0;
  int Total = PrefixLength + Zeros + DigitCount;
  int Pad = Format.Width > Total ? Format.Width - Total : 0;
  // Spaces go before the prefix but padding zeros after it: -42 under %05d gives "-0042". A given
  // precision turns zero padding off, so 42 under %08.3d becomes five spaces and "042".
  if (!Format.Left && !(Format.Zero && Format.Precision < 0)) {
    Out->Repeat(' ', Pad);
  }
  for (int Index = 0; Index < PrefixLength; Index++) {
    Out->Put(Prefix[Index]);
  }
  if (!Format.Left && Format.Zero && Format.Precision < 0) {
    Out->Repeat('0', Pad);
  }
  Out->Repeat('0', Zeros);
  for (int Index = 0; Index < DigitCount; Index++) {
    Out->Put(Digits[Index]);
  }
  if (Format.Left) {
    Out->Repeat(' ', Pad);
  }
}

void PutInteger(Output *Out, Spec Format, unsigned long long Value, bool Negative, unsigned Base, bool Upper,
                const char *BasePrefix) {
  // Filled from the end, since division yields the lowest digit first. A 64-bit value needs at
  // most 22 digits, in octal.
  char Digits[24];
  int Count = 0;
  const char *Set = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  while (Value != 0) {
    Digits[sizeof(Digits) - 1 - Count++] = Set[Value % Base];
    Value /= Base;
  }
  const char *Sign = Negative ? "-" : Format.Plus ? "+" : Format.Space ? " " : "";
  char Prefix[4] = {};
  int Used = 0;
  for (const char *Walk = Sign; *Walk != '\0'; Walk++) {
    Prefix[Used++] = *Walk;
  }
  // Zero leaves Count at 0 and gets no base prefix. Its "0" comes from MinDigits being 1, so an
  // explicit precision of 0 prints no digit for it.
  if (Count != 0) {
    for (const char *Walk = BasePrefix; *Walk != '\0'; Walk++) {
      Prefix[Used++] = *Walk;
    }
  }
  int MinDigits = Format.Precision < 0 ? 1 : Format.Precision;
  PutField(Out, Format, Prefix, Digits + sizeof(Digits) - Count, Count, MinDigits);
}

// Fixed notation with Precision decimals (%f), rounded half away from zero.
void PutFixed(Output *Out, Spec Format, double Value) {
  // The sign bit is looked at for zero too, so negative zero keeps its minus.
  bool Negative = Value < 0 || (Value == 0 && __builtin_signbit(Value));
  if (Negative) {
    Value = -Value;
  }
  // The cap at 17 keeps Scale within 64 bits and the text within Digits: 19 whole digits, a point
  // and 17 decimals at most.
  int Precision = Format.Precision < 0 ? 6 : (Format.Precision > 17 ? 17 : Format.Precision);
  char Digits[64];
  int Count = 0;
  // Below 1e19 the whole part fits 64 bits, so the casts further down stay in range.
  if (__builtin_isnan(Value) || __builtin_isinf(Value) || Value >= 1e19) {
    const char *Text = __builtin_isnan(Value) ? "nan" : __builtin_isinf(Value) ? "inf" : "big";
    for (; *Text != '\0'; Text++) {
      Digits[Count++] = *Text;
    }
  } else {
    double Scale = pow(10.0, Precision);
    double Scaled = Value * Scale + 0.5;
    // The rounding half is added before the whole part is cut off, so a carry reaches it. 1.999
    // with two decimals gives Whole 2 from 2.004 and Fraction 0 from 200.4 - 200, printed as
    // "2.00".
    unsigned long long Whole = static_cast<unsigned long long>(Value + 0.5 / Scale);
    unsigned long long Fraction = static_cast<unsigned long long>(Scaled - static_cast<double>(Whole) * Scale);
    // Floating-point error may push Fraction up to Scale, which would need one digit more than
    // Precision.
    if (Fraction >= static_cast<unsigned long long>(Scale)) {
      Fraction = static_cast<unsigned long long>(Scale) - 1;
    }
    char Reverse[24];
    int Length = 0;
    do {
      Reverse[Length++] = static_cast<char>('0' + Whole % 10);
      Whole /= 10;
    } while (Whole != 0);
    while (Length > 0) {
      Digits[Count++] = Reverse[--Length];
    }
    if (Precision > 0 || Format.Alternate) {
      Digits[Count++] = '.';
    }
    // Written from the last place backwards, so leading zeros appear by themselves: Fraction 5
    // with two decimals becomes "05".
    for (int Index = Precision - 1; Index >= 0; Index--) {
      Digits[Count + Index] = static_cast<char>('0' + Fraction % 10);
      Fraction /= 10;
    }
    Count += Precision;
  }
  const char *Sign = Negative ? "-" : Format.Plus ? "+" : Format.Space ? " " : "";
  // The decimals are already in Digits. Clearing the precision lets PutField honour the 0 flag, so
  // 3.14159 under %08.2f gives "00003.14".
  Format.Precision = -1;
  PutField(Out, Format, Sign, Digits, Count, 0);
}

}  // namespace

extern "C" {

long strtol(const char *Text, char **End, int Base) {
  return static_cast<long>(ParseSigned(Text, End, Base, -2147483647L - 1, 2147483647L));
}

long long strtoll(const char *Text, char **End, int Base) {
  return ParseSigned(Text, End, Base, INT64_MIN, INT64_MAX);
}

unsigned long long strtoull(const char *Text, char **End, int Base) {
  bool Negative = false;
  bool Overflow = false;
  unsigned long long Value = ParseUnsigned(Text, End, Base, &Negative, UINT64_MAX, &Overflow);
  if (Overflow) {
    return UINT64_MAX;
  }
  // A minus sign wraps the value around instead of failing, so "-1" gives UINT64_MAX.
  return Negative ? 0 - Value : Value;
}

unsigned long strtoul(const char *Text, char **End, int Base) {
  bool Negative = false;
  bool Overflow = false;
  unsigned long long Value = ParseUnsigned(Text, End, Base, &Negative, 0xFFFFFFFFul, &Overflow);
  if (Overflow) {
    return 0xFFFFFFFFul;
  }
  return static_cast<unsigned long>(Negative ? 0 - Value : Value);
}

int atoi(const char *Text) { return static_cast<int>(strtol(Text, nullptr, 10)); }
long atol(const char *Text) { return strtol(Text, nullptr, 10); }

// Decimal numbers with an optional exponent, "inf" and "nan"; exact to the last bit only for
// values that fit the mantissa, which is all the libraries parse (option values, versions).
double strtod(const char *Text, char **End) {
  const char *Walk = Text;
  while (IsSpace(*Walk)) {
    Walk++;
  }
  bool Negative = false;
  if (*Walk == '+' || *Walk == '-') {
    Negative = *Walk++ == '-';
  }
  double Value = 0;
  int Exponent = 0;
  // Set once a digit or a word has been accepted. Without it, "." or a lone sign leaves *End at
  // Text.
  bool Any = false;
  if ((Walk[0] | 32) == 'i' && (Walk[1] | 32) == 'n' && (Walk[2] | 32) == 'f') {
    Walk += 3;
    Value = __builtin_inf();
    Any = true;
  } else if ((Walk[0] | 32) == 'n' && (Walk[1] | 32) == 'a' && (Walk[2] | 32) == 'n') {
    Walk += 3;
    Value = __builtin_nan("");
    Any = true;
  } else {
    for (; *Walk >= '0' && *Walk <= '9'; Walk++, Any = true) {
      Value = Value * 10 + (*Walk - '0');
    }
    if (*Walk == '.') {
      for (Walk++; *Walk >= '0' && *Walk <= '9'; Walk++, Any = true) {
        Value = Value * 10 + (*Walk - '0');
        // Decimals join the same integer and are paid back in the exponent: "12.34" becomes 1234
        // with Exponent -2.
        Exponent--;
      }
    }
    if (Any && (*Walk | 32) == 'e') {
      const char *Mark = Walk++;
      bool NegativeExponent = false;
      if (*Walk == '+' || *Walk == '-') {
        NegativeExponent = *Walk++ == '-';
      }
      if (*Walk >= '0' && *Walk <= '9') {
        int Given = 0;
        for (; *Walk >= '0' && *Walk <= '9'; Walk++) {
          // Stops growing at five digits, so the int cannot overflow, yet is far beyond a double's
          // range.
          Given = Given < 10000 ? Given * 10 + (*Walk - '0') : Given;
        }
        Exponent += NegativeExponent ? -Given : Given;
      } else {
        // An "e" without digits is not part of the number: for "5e+" *End points at the "e".
        Walk = Mark;
      }
    }
    // Zero is left out because 0 times an infinite power would be NaN, as in "0e999". Negative
    // exponents divide, since 100 is exact in a double and 0.01 is not.
    if (Exponent != 0 && Value != 0) {
      Value = Exponent < 0 ? Value / pow(10.0, -Exponent) : Value * pow(10.0, Exponent);
    }
  }
  if (End != nullptr) {
    *End = const_cast<char *>(Any ? Walk : Text);
  }
  return Negative ? -Value : Value;
}

double atof(const char *Text) { return strtod(Text, nullptr); }

int vsnprintf(char *Buffer, size_t Size, const char *Format, va_list Arguments) {
  Output Out = {Buffer, Size, 0};
  for (const char *Walk = Format; *Walk != '\0'; Walk++) {
    if (*Walk != '%') {
      Out.Put(*Walk);
      continue;
    }
    Spec Field;
    for (;; Walk++) {
      // Looks one character ahead, so Walk rests on the "%" or the last flag until the step after
      // the loop.
      char Flag = Walk[1];
      if (Flag == '-') {
        Field.Left = true;
      } else if (Flag == '+') {
        Field.Plus = true;
      } else if (Flag == ' ') {
        Field.Space = true;
      } else if (Flag == '#') {
        Field.Alternate = true;
      } else if (Flag == '0') {
        Field.Zero = true;
      } else {
        break;
      }
    }
    Walk++;
    if (*Walk == '*') {
      Field.Width = va_arg(Arguments, int);
      if (Field.Width < 0) {
        Field.Left = true;
        Field.Width = -Field.Width;
      }
      Walk++;
    } else {
      for (; *Walk >= '0' && *Walk <= '9'; Walk++) {
        Field.Width = Field.Width * 10 + (*Walk - '0');
      }
    }
    if (*Walk == '.') {
      Walk++;
      Field.Precision = 0;
      if (*Walk == '*') {
        // A negative argument counts as no precision, as the later tests are for below 0.
        Field.Precision = va_arg(Arguments, int);
        Walk++;
      } else {
        for (; *Walk >= '0' && *Walk <= '9'; Walk++) {
          Field.Precision = Field.Precision * 10 + (*Walk - '0');
        }
      }
    }
    int Length = 0;  // 0 int, 1 long, 2 long long or pointer-sized, -1 short, -2 char
    for (;; Walk++) {
      if (*Walk == 'l') {
        Length++;
      } else if (*Walk == 'h') {
        Length--;
      } else if (*Walk == 'z' || *Walk == 'j' || *Walk == 't' || *Walk == 'L') {
        Length = 2;
      } else {
        break;
      }
    }
    char Conversion = *Walk;
    // Leaves the outer loop here, because its own step would move Walk past the terminator.
    if (Conversion == '\0') {
      break;
    }
    switch (Conversion) {
      case 'd':
      case 'i': {
        long long Value = Length >= 2 ? va_arg(Arguments, long long)
                          : Length == 1 ? va_arg(Arguments, long)
                                        : va_arg(Arguments, int);
        // Short and char arguments arrive promoted to int, so they are narrowed after reading: 300
        // under %hhd prints 44.
        if (Length == -1) {
          Value = static_cast<short>(Value);
        } else if (Length <= -2) {
          Value = static_cast<signed char>(Value);
        }
        // Negated as unsigned, since the smallest long long has no positive counterpart.
        unsigned long long Magnitude = Value < 0 ? 0 - static_cast<unsigned long long>(Value) : static_cast<unsigned long long>(Value);
        PutInteger(&Out, Field, Magnitude, Value < 0, 10, false, "");
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long long Value = Length >= 2 ? va_arg(Arguments, unsigned long long)
                                   : Length == 1 ? va_arg(Arguments, unsigned long)
                                                 : va_arg(Arguments, unsigned);
        if (Length == -1) {
          Value = static_cast<unsigned short>(Value);
        } else if (Length <= -2) {
          Value = static_cast<unsigned char>(Value);
        }
        Field.Plus = Field.Space = false;
        unsigned Base = Conversion == 'u' ? 10 : Conversion == 'o' ? 8 : 16;
        const char *Prefix = !Field.Alternate ? "" : Conversion == 'x' ? "0x" : Conversion == 'X' ? "0X" : Conversion == 'o' ? "0" : "";
        PutInteger(&Out, Field, Value, false, Base, Conversion == 'X', Prefix);
        break;
      }
      case 'p':
        Field.Plus = Field.Space = false;
        PutInteger(&Out, Field, reinterpret_cast<uintptr_t>(va_arg(Arguments, void *)), false, 16, false, "0x");
        break;
      case 'c': {
        char C = static_cast<char>(va_arg(Arguments, int));
        Field.Precision = -1;
        Field.Zero = false;
        PutField(&Out, Field, "", &C, 1, 0);
        break;
      }
      case 's': {
        const char *Text = va_arg(Arguments, const char *);
        if (Text == nullptr) {
          Text = "(null)";
        }
        int Count = 0;
        // Precision caps the text: "abcdef" under %.3s gives Count 3.
        while (Text[Count] != '\0' && (Field.Precision < 0 || Count < Field.Precision)) {
          Count++;
        }
        Field.Precision = -1;
        Field.Zero = false;
        PutField(&Out, Field, "", Text, Count, 0);
        break;
      }
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'e':
      case 'E':
        // Fixed notation for every floating conversion: the libraries print numbers only in
        // diagnostics and in vector output, which the UEFI build has not.
        PutFixed(&Out, Field, va_arg(Arguments, double));
        break;
      case 'n':
        *va_arg(Arguments, int *) = static_cast<int>(Out.Length);
        break;
      default:
        // "%%" ends here and prints one percent sign; an unknown conversion prints its own letter.
        Out.Put(Conversion);
        break;
    }
  }
  // With Size 0 Buffer is not touched, so a call can just measure the length.
  if (Size != 0) {
    Buffer[Out.Length < Size ? Out.Length : Size - 1] = '\0';
  }
  return Out.Length > 0x7FFFFFFF ? -1 : static_cast<int>(Out.Length);
}

int snprintf(char *Buffer, size_t Size, const char *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  int Length = vsnprintf(Buffer, Size, Format, Arguments);
  va_end(Arguments);
  return Length;
}

int vsprintf(char *Buffer, const char *Format, va_list Arguments) {
  // No bound is applied: the caller must provide room for the whole text and its terminator.
  return vsnprintf(Buffer, SIZE_MAX, Format, Arguments);
}

int sprintf(char *Buffer, const char *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  int Length = vsnprintf(Buffer, SIZE_MAX, Format, Arguments);
  va_end(Arguments);
  return Length;
}

}  // extern "C"
