/*
 * Turns a Run into the report's figures and prints them as text or as JSON. For the server and
 * bare columns, Figures pools the samples of all rounds, while each ratio is a median of per-round
 * ratios. Met checks a budget against the ratio where the bare responder has a value, and
 * otherwise against the server's own figure. NaN marks a figure that could not be measured.
 */
#include "bench/bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// NaN never compares equal, so every check for a missing figure goes through std::isnan.
const double None = std::nan("");

// One line of the report. Where the bare responder has a value too, the
// budget is for the ratio.
struct Figure {
	const char *id;
	const char *label;
	double server;
	double bare;  // NaN where the bare responder has no part
	double ratio; // NaN likewise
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

double Pooled(const std::vector<std::vector<double>> &rounds, double p)
{
	// Every sample counts once, whichever round it came from.
	std::vector<double> all;
	for (const std::vector<double> &round : rounds)
		all.insert(all.end(), round.begin(), round.end());
	return Percentile(all, p);
}

// The median over the rounds of the server's figure divided by the bare
// responder's in the same round. The two halves of a round run one after
// the other, so a burst of load from elsewhere, which can move a whole
// round's latencies by a third, mostly hits both.
double RoundRatio(const std::vector<double> &server, const std::vector<double> &bare)
{
	std::vector<double> ratios;
	// Rounds are paired by index, up to the shorter series.
	for (std::size_t i = 0; i < server.size() && i < bare.size(); i++)
		ratios.push_back(server[i] / bare[i]);
	return Percentile(ratios, 0.5);
}

double RoundRatio(const std::vector<std::vector<double>> &server,
                  const std::vector<std::vector<double>> &bare, double p)
{
	std::vector<double> s;
	std::vector<double> b;
	// Each round is reduced to its own percentile before the ratios are taken. Server p99s of 30
	// and 33 against bare ones of 20 and 30 give ratios 1.5 and 1.1, whose nearest-rank median is
	// 1.1.
	for (const std::vector<double> &round : server)
		s.push_back(Percentile(round, p));
	for (const std::vector<double> &round : bare)
		b.push_back(Percentile(round, p));
	return RoundRatio(s, b);
}

std::vector<Figure> Figures(const Run &r)
{
	const Samples &s = r.server;
	const Samples &b = r.bare;
	const auto latency = [&](const char *id, const char *label, const std::vector<std::vector<double>> &server,
	                         const std::vector<std::vector<double>> &bare, double p, double limit) {
		// Latency figures show one decimal and budget the ratio, not the absolute microseconds.
		return Figure{id, label, Pooled(server, p), Pooled(bare, p), RoundRatio(server, bare, p), 1, "<=", limit};
	};
	const auto own = [](const char *id, const char *label, double value, int decimals, const char *relation,
	                    double limit) { return Figure{id, label, value, None, None, decimals, relation, limit}; };
	// A null relation, as for idle CPU with a deadline armed, shows the figure with no budget and
	// leaves it out of the count of budgets.
	return {
		latency("red_on_off_median_us", "RED ON/OFF latency median (us)", s.switchMicros, b.switchMicros, 0.5, 1.10),
		latency("red_on_off_p99_us", "RED ON/OFF latency p99 (us)", s.switchMicros, b.switchMicros, 0.99, 1.5),
		latency("status_median_us", "status latency median (us)", s.statusMicros, b.statusMicros, 0.5, 1.08),
		latency("status_p99_us", "status latency p99 (us)", s.statusMicros, b.statusMicros, 0.99, 1.5),
		{"throughput_per_s", "throughput, 8 in flight (cmd/s)", Percentile(s.throughput, 0.5),
		 Percentile(b.throughput, 0.5), RoundRatio(s.throughput, b.throughput), 0, ">=", 0.9},
		own("start_max_ms", "exec to first status reply, max (ms)", Percentile(s.startMillis, 1.0), 2, "<", 20),
		own("replace_max_ms", "replacing server answers, max (ms)", Percentile(r.replaceMillis, 1.0), 2, "<", 300),
		// Beyond the watchdog's pings, which the server owes systemd.
		own("idle_wakeups_per_s", "idle wake-ups, no deadline (/s)", r.idleWakeupsPerSecond[0], 2, "<=",
		    0.1 + r.watchdogPerSecond),
		own("idle_cpu_percent", "idle CPU, no deadline (% of a core)", r.idleCpuPercent[0], 4, "<", 0.005),
		own("armed_wakeups_per_s", "idle wake-ups, deadline armed (/s)", r.idleWakeupsPerSecond[1], 2, "<=",
		    10.5 + r.watchdogPerSecond),
		own("armed_cpu_percent", "idle CPU, deadline armed (% of a core)", r.idleCpuPercent[1], 4, nullptr, None),
		own("vm_rss_kib", "VmRSS (KiB)", r.rssKibibytes, 0, "<", 4096),
		own("vm_hwm_kib", "VmHWM (KiB)", r.hwmKibibytes, 0, "<", 4096),
	};
}

// Called only with a relation. Its first character tells ">=" from the other two, and its second
// tells "<=" from "<". A figure that could not be measured always misses.
int Met(const Figure &f)
{
	const double value = std::isnan(f.bare) ? f.server : f.ratio;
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
	// The text is formatted either way and dropped for NaN. "%.6g" gives JSON six significant
	// digits, so 12.345678 becomes 12.3457.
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
			// For a limit of 1.10, %g writes "<= 1.1".
			std::snprintf(limit, sizeof limit, "%s %g", f.relation, f.limit);
			budgets++;
			met += Met(f);
		}
		// A smoke run's figures mean nothing, so it gives no verdict, though met is still counted.
		const char *verdict = r.smoke || f.relation == nullptr ? "" : Met(f) ? "met" : "MISSED";
		// The last figure is found by its address in the vector, so it gets no trailing comma.
		if (json)
			std::printf("    \"%s\": {\"server\": %s, \"bare\": %s, \"ratio\": %s, \"budget\": %s%s}%s\n",
			            f.id, Number(f.server, -1, "null").c_str(), Number(f.bare, -1, "null").c_str(),
			            Number(f.ratio, -1, "null").c_str(),
			            f.relation != nullptr ? Quoted(limit).c_str() : "null",
			            *verdict == '\0' ? "" : Met(f) ? ", \"met\": true" : ", \"met\": false",
			            &f == &figures.back() ? "" : ",");
		else
			std::printf("%-40s %10s %10s %6s %9s %s\n", f.label, Number(f.server, f.decimals, "-").c_str(),
			            Number(f.bare, f.decimals, "-").c_str(), Number(f.ratio, 2, "-").c_str(),
			            limit, r.smoke && f.relation != nullptr ? "(smoke)" : verdict);
	}
	const Tally &t = r.tally;
	if (json) {
		std::printf("  },\n  \"replies\": {\"sent\": %llu, \"answered\": %llu, \"lost\": %llu, "
		            "\"wrong\": %llu},\n", t.sent, t.answered, t.lost, t.wrong);
		// A smoke run's report leaves out the budget counts, as the text report below does.
		if (!r.smoke)
			std::printf("  \"budgets_met\": %d,\n  \"budgets\": %d,\n", met, budgets);
		std::string problems;
		for (const std::string &problem : r.problems)
			problems += (problems.empty() ? "" : ", ") + Quoted(problem);
		std::printf("  \"problems\": [%s],\n  \"ok\": %s\n}\n", problems.c_str(),
		            r.problems.empty() ? "true" : "false");
		// The JSON report ends here; the text report goes on with its replies and problems.
		return;
	}
	std::printf("\nreplies: %llu sent, %llu answered, %llu lost, %llu wrong\n", t.sent, t.answered,
	            t.lost, t.wrong);
	if (!r.smoke)
		std::printf("budgets: %d of %d met\n", met, budgets);
	for (const std::string &problem : r.problems)
		std::printf("problem: %s\n", problem.c_str());
}
