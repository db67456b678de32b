#include "bench/bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const double None = std::nan("");

// One line of the report. Where the bare responder has a value too, the
// budget is for the ratio of the two.
struct Figure {
	const char *id;
	const char *label;
	double server;
	double bare; // NaN where the bare responder has no part
	int decimals;
	const char *relation; // "<=", "<", ">=", or null for no budget
	double limit;
};

// Nearest rank: the smallest sample that at least the share p of all reach.
double Percentile(std::vector<double> values, double p)
{
	if (values.empty())
		return None;
	std::sort(values.begin(), values.end());
	const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
	return values[rank == 0 ? 0 : rank - 1];
}

std::vector<Figure> Figures(const Run &r)
{
	const Samples &s = r.server;
	const Samples &b = r.bare;
	return {
		{"red_on_off_median_us", "RED ON/OFF latency median (us)", Percentile(s.switchMicros, 0.5), Percentile(b.switchMicros, 0.5), 1, "<=", 1.10},
		{"red_on_off_p99_us", "RED ON/OFF latency p99 (us)", Percentile(s.switchMicros, 0.99), Percentile(b.switchMicros, 0.99), 1, "<=", 1.5},
		{"status_median_us", "status latency median (us)", Percentile(s.statusMicros, 0.5), Percentile(b.statusMicros, 0.5), 1, "<=", 1.08},
		{"status_p99_us", "status latency p99 (us)", Percentile(s.statusMicros, 0.99), Percentile(b.statusMicros, 0.99), 1, "<=", 1.5},
		{"throughput_per_s", "throughput, 8 in flight (cmd/s)", Percentile(s.throughput, 0.5), Percentile(b.throughput, 0.5), 0, ">=", 0.9},
		{"start_max_ms", "exec to first status reply, max (ms)", Percentile(s.startMillis, 1.0), None, 2, "<", 20},
		{"replace_max_ms", "replacing server answers, max (ms)", Percentile(r.replaceMillis, 1.0), None, 2, "<", 300},
		{"idle_wakeups_per_s", "idle wake-ups, no deadline (/s)", r.idleWakeupsPerSecond[0], None, 2, "<=", 0.1},
		{"idle_cpu_percent", "idle CPU, no deadline (% of a core)", r.idleCpuPercent[0], None, 4, "<", 0.005},
		{"armed_wakeups_per_s", "idle wake-ups, deadline armed (/s)", r.idleWakeupsPerSecond[1], None, 2, "<=", 10.5},
		{"armed_cpu_percent", "idle CPU, deadline armed (% of a core)", r.idleCpuPercent[1], None, 4, nullptr, None},
		{"vm_rss_kib", "VmRSS (KiB)", r.rssKibibytes, None, 0, "<", 4096},
		{"vm_hwm_kib", "VmHWM (KiB)", r.hwmKibibytes, None, 0, "<", 4096},
	};
}

int Met(const Figure &f)
{
	const double value = std::isnan(f.bare) ? f.server : f.server / f.bare;
	if (std::isnan(value))
		return 0;
	if (f.relation[0] == '>')
		return value >= f.limit;
	return f.relation[1] == '=' ? value <= f.limit : value < f.limit;
}

// With decimals < 0 for JSON. A figure that could not be measured shows as
// none (JSON has no NaN).
std::string Number(double value, int decimals, const char *none)
{
	char text[32];
	if (decimals < 0)
		std::snprintf(text, sizeof text, "%.6g", value);
	else
		std::snprintf(text, sizeof text, "%.*f", decimals, value);
	return std::isnan(value) ? none : text;
}

std::string Quoted(const std::string &text)
{
	std::string quoted = "\"";
	for (char c : text)
		if (static_cast<unsigned char>(c) >= 0x20)
			quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
	return quoted + "\"";
}

} // namespace

void PrintReport(const Run &r, int json)
{
	const std::vector<Figure> figures = Figures(r);
	if (json)
		std::printf("{\n  \"machine\": %s,\n  \"load_average\": %s,\n  \"settings\": %s,\n"
		            "  \"smoke\": %s,\n  \"figures\": {\n",
		            Quoted(r.machine).c_str(), Quoted(r.load).c_str(), Quoted(r.settings).c_str(),
		            r.smoke ? "true" : "false");
	else
		std::printf("tamborixel-bench%s: %s\nload average %s\n%s\n\n%-40s %10s %10s %6s %9s\n",
		            r.smoke ? " --smoke" : "", r.machine.c_str(), r.load.c_str(),
		            r.settings.c_str(), "", "server", "bare", "ratio", "budget");
	int met = 0;
	int budgets = 0;
	for (const Figure &f : figures) {
		char limit[32] = "";
		if (f.relation != nullptr) {
			std::snprintf(limit, sizeof limit, "%s %g", f.relation, f.limit);
			budgets++;
			met += Met(f);
		}
		const char *verdict = r.smoke || f.relation == nullptr ? "" : Met(f) ? "met" : "MISSED";
		if (json)
			std::printf("    \"%s\": {\"server\": %s, \"bare\": %s, \"ratio\": %s, \"budget\": %s%s}%s\n",
			            f.id, Number(f.server, -1, "null").c_str(), Number(f.bare, -1, "null").c_str(),
			            Number(f.server / f.bare, -1, "null").c_str(),
			            f.relation != nullptr ? Quoted(limit).c_str() : "null",
			            *verdict == '\0' ? "" : Met(f) ? ", \"met\": true" : ", \"met\": false",
			            &f == &figures.back() ? "" : ",");
		else
			std::printf("%-40s %10s %10s %6s %9s %s\n", f.label, Number(f.server, f.decimals, "-").c_str(),
			            Number(f.bare, f.decimals, "-").c_str(), Number(f.server / f.bare, 2, "-").c_str(),
			            limit, r.smoke && f.relation != nullptr ? "(smoke)" : verdict);
	}
	const Tally &t = r.tally;
	if (json) {
		std::printf("  },\n  \"replies\": {\"sent\": %llu, \"answered\": %llu, \"lost\": %llu, "
		            "\"wrong\": %llu},\n", t.sent, t.answered, t.lost, t.wrong);
		if (!r.smoke)
			std::printf("  \"budgets_met\": %d,\n  \"budgets\": %d,\n", met, budgets);
		std::string problems;
		for (const std::string &problem : r.problems)
			problems += (problems.empty() ? "" : ", ") + Quoted(problem);
		std::printf("  \"problems\": [%s],\n  \"ok\": %s\n}\n", problems.c_str(),
		            r.problems.empty() ? "true" : "false");
		return;
	}
	std::printf("\nreplies: %llu sent, %llu answered, %llu lost, %llu wrong\n", t.sent, t.answered,
	            t.lost, t.wrong);
	if (!r.smoke)
		std::printf("budgets: %d of %d met\n", met, budgets);
	for (const std::string &problem : r.problems)
		std::printf("problem: %s\n", problem.c_str());
}
