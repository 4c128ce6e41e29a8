// The Date class: a time value in milliseconds since 1970 UTC, read and
// changed in local time or UTC. The clock and the time zone are the host's.
#include <cmath>
#include <limits>

#include "player/engine/avm1/DateTime.h"
#include "player/engine/avm1/Vm.h"

namespace kestrun::avm1 {

namespace {

using datetime::Fields;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Value& Arg(const std::vector<Value>& args, std::size_t i) {
  static const Value undefined;
  return i < args.size() ? args[i] : undefined;
}

Object* DateOf(const Value& self) {
  Object* o = self.AsObject();
  return o && o->Kind() == ObjectKind::Date ? o : nullptr;
}

double LocalOf(Vm& vm, double t) { return t + vm.GetHost().LocalOffsetMs(t); }

// The UTC instant shown as this local time; the second look at the offset
// settles times near a daylight-saving change.
double UtcOfLocal(Vm& vm, double local) {
  if (std::isnan(local)) return kNaN;
  Host& host = vm.GetHost();
  return local - host.LocalOffsetMs(local - host.LocalOffsetMs(local));
}

enum class Part { Year, Month, Date, Hours, Minutes, Seconds, Ms, Weekday, ShortYear };

double PartOf(const Fields& f, Part p) {
  switch (p) {
    case Part::Year: return f.year;
    case Part::Month: return f.month;
    case Part::Date: return f.date;
    case Part::Hours: return f.hours;
    case Part::Minutes: return f.minutes;
    case Part::Seconds: return f.seconds;
    case Part::Ms: return f.ms;
    case Part::Weekday: return f.weekday;
    case Part::ShortYear: return f.year - 1900;
  }
  return kNaN;
}

double* SlotOf(Fields& f, int index) {
  double* slots[] = {&f.year, &f.month, &f.date, &f.hours, &f.minutes, &f.seconds, &f.ms};
  return slots[index];
}

void Def(Vm& vm, Object* o, std::string_view name, NativeFunction f) {
  o->SetOwn(name, Value(vm.NewNative(std::move(f))), kDontEnum);
}

}  // namespace

void InstallDateClass(Vm& vm) {
  Object* proto = vm.NewObject();
  Object* ctor = vm.NewNative(
      [](Vm& vm, const Value& self, std::vector<Value>& args) -> Value {
        Host& host = vm.GetHost();
        if (!vm.constructing_) {
          // Called as a function, Date gives the present as text.
          double now = host.NowUtcMs();
          return Value(datetime::ToDisplayString(LocalOf(vm, now), host.LocalOffsetMs(now)));
        }
        vm.constructing_ = false;
        double t;
        if (args.empty()) {
          t = datetime::TimeClip(host.NowUtcMs());
        } else if (args.size() == 1) {
          t = datetime::TimeClip(vm.ToNumber(args[0]));
        } else {
          Fields f;
          f.year = datetime::FullYearOf(vm.ToNumber(args[0]));
          f.month = vm.ToNumber(args[1]);
          f.date = args.size() > 2 ? vm.ToNumber(args[2]) : 1;
          for (std::size_t i = 3; i < args.size() && i < 7; ++i) *SlotOf(f, int(i)) = vm.ToNumber(args[i]);
          t = datetime::TimeClip(UtcOfLocal(vm, datetime::Compose(f)));
        }
        Object* made = self.AsObject();
        Object* date = vm.GetHeap().New(ObjectKind::Date, made ? made->proto : nullptr);
        if (made) {
          // What Construct gave the object it made belongs to this one.
          for (const char* name : {"__constructor__", "constructor"}) {
            std::uint8_t flags = 0;
            if (const Value* v = made->FindOwn(name, flags)) date->SetOwn(name, *v, flags);
          }
        }
        date->primitive = Value(t);
        return Value(date);
      },
      proto);
  vm.Global()->SetOwn("Date", Value(ctor), kDontEnum);

  Def(vm, ctor, "UTC", [](Vm& vm, const Value&, std::vector<Value>& args) {
    if (args.size() < 2) return Value();  // a year alone is no date
    Fields f;
    f.year = datetime::FullYearOf(vm.ToNumber(Arg(args, 0)));
    f.month = vm.ToNumber(Arg(args, 1));
    for (std::size_t i = 2; i < args.size() && i < 7; ++i) *SlotOf(f, int(i)) = vm.ToNumber(args[i]);
    return Value(datetime::Compose(f));
  });

  auto timeValue = [](Vm&, const Value& self, std::vector<Value>&) {
    Object* d = DateOf(self);
    return d ? Value(d->primitive.AsNumber()) : Value();
  };
  Def(vm, proto, "getTime", timeValue);
  Def(vm, proto, "valueOf", timeValue);
  Def(vm, proto, "toString", [](Vm& vm, const Value& self, std::vector<Value>&) {
    Object* d = DateOf(self);
    if (!d) return Value();
    double t = d->primitive.AsNumber();
    if (!datetime::HasParts(t)) return Value(datetime::ToDisplayString(kNaN, 0));
    return Value(datetime::ToDisplayString(LocalOf(vm, t), vm.GetHost().LocalOffsetMs(t)));
  });
  Def(vm, proto, "getTimezoneOffset", [](Vm& vm, const Value& self, std::vector<Value>&) {
    Object* d = DateOf(self);
    if (!d) return Value();
    double t = d->primitive.AsNumber();
    if (std::isnan(t)) return Value(kNaN);
    return Value(-vm.GetHost().LocalOffsetMs(t) / 60000.0 + 0.0);
  });

  struct Getter {
    const char* local;
    const char* utc;
    Part part;
  };
  const Getter getters[] = {
      {"getFullYear", "getUTCFullYear", Part::Year},   {"getYear", "getUTCYear", Part::ShortYear},
      {"getMonth", "getUTCMonth", Part::Month},        {"getDate", "getUTCDate", Part::Date},
      {"getDay", "getUTCDay", Part::Weekday},          {"getHours", "getUTCHours", Part::Hours},
      {"getMinutes", "getUTCMinutes", Part::Minutes},  {"getSeconds", "getUTCSeconds", Part::Seconds},
      {"getMilliseconds", "getUTCMilliseconds", Part::Ms},
  };
  for (const Getter& g : getters) {
    for (bool utc : {false, true}) {
      Part part = g.part;
      Def(vm, proto, utc ? g.utc : g.local, [part, utc](Vm& vm, const Value& self, std::vector<Value>&) {
        Object* d = DateOf(self);
        if (!d) return Value();
        double t = d->primitive.AsNumber();
        if (!datetime::HasParts(t)) return Value(kNaN);
        return Value(PartOf(datetime::Split(utc ? t : LocalOf(vm, t)), part));
      });
    }
  }

  Def(vm, proto, "setTime", [](Vm& vm, const Value& self, std::vector<Value>& args) {
    Object* d = DateOf(self);
    if (!d) return Value();
    d->primitive = Value(args.empty() ? kNaN : datetime::TimeClip(vm.ToNumber(args[0])));
    return d->primitive;
  });

  // Each setter replaces up to `count` consecutive parts from `first`
  // (0 = year ... 6 = milliseconds) with its arguments; parts it is not
  // given keep their values.
  struct Setter {
    const char* local;
    const char* utc;
    int first;
    int count;
  };
  const Setter setters[] = {
      {"setFullYear", "setUTCFullYear", 0, 3},  {"setMonth", "setUTCMonth", 1, 2},
      {"setDate", "setUTCDate", 2, 1},          {"setHours", "setUTCHours", 3, 4},
      {"setMinutes", "setUTCMinutes", 4, 3},    {"setSeconds", "setUTCSeconds", 5, 2},
      {"setMilliseconds", "setUTCMilliseconds", 6, 1},
  };
  for (const Setter& s : setters) {
    for (bool utc : {false, true}) {
      int first = s.first, count = s.count;
      Def(vm, proto, utc ? s.utc : s.local, [first, count, utc](Vm& vm, const Value& self, std::vector<Value>& args) {
        Object* d = DateOf(self);
        if (!d) return Value();
        double t = d->primitive.AsNumber();
        // An invalid date stays invalid, and so does one given no value.
        if (!datetime::HasParts(t) || args.empty()) return d->primitive = Value(kNaN);
        Fields f = datetime::Split(utc ? t : LocalOf(vm, t));
        *SlotOf(f, first) = vm.ToNumber(args[0]);
        for (int i = 1; i < count && std::size_t(i) < args.size(); ++i) *SlotOf(f, first + i) = vm.ToNumber(args[i]);
        double composed = datetime::Compose(f);
        d->primitive = Value(datetime::TimeClip(utc ? composed : UtcOfLocal(vm, composed)));
        return d->primitive;
      });
    }
  }
  // setYear: the one setter that reads two-digit years as 19xx.
  Def(vm, proto, "setYear", [](Vm& vm, const Value& self, std::vector<Value>& args) {
    Object* d = DateOf(self);
    if (!d) return Value();
    double t = d->primitive.AsNumber();
    if (!datetime::HasParts(t) || args.empty()) return d->primitive = Value(kNaN);
    Fields f = datetime::Split(LocalOf(vm, t));
    f.year = datetime::FullYearOf(vm.ToNumber(args[0]));
    d->primitive = Value(datetime::TimeClip(UtcOfLocal(vm, datetime::Compose(f))));
    return d->primitive;
  });
}

}  // namespace kestrun::avm1
