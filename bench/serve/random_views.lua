-- wrk script for the load benchmark (scripts/bench-serve.sh): every request
-- is one window drawn at random from a file of request paths, one a line,
-- given after "--" with the number of answers after which each wrk thread
-- stops (0: none; the run's -d time limit still holds):
--   wrk ... -s random_views.lua URL -- PATHS LIMIT
-- done() prints one line: RESULT answers failures views/s p50-ms p99-ms,
-- failures counting answers other than 2xx and socket errors.
local paths = {}
local limit = 0
local answers = 0
local threadNumber = 0

function setup(thread)
  threadNumber = threadNumber + 1
  thread:set("seed", threadNumber)
end

function init(args)
  for line in io.lines(args[1]) do paths[#paths + 1] = line end
  limit = tonumber(args[2]) or 0
  math.randomseed(1000 + (seed or 0))
end

function request()
  return wrk.format("GET", paths[math.random(#paths)])
end

function response(status, headers, body)
  answers = answers + 1
  if limit > 0 and answers >= limit then wrk.thread:stop() end
end

function done(summary, latency, requests)
  local errors = summary.errors
  local failures = errors.status + errors.connect + errors.read + errors.write + errors.timeout
  io.write(string.format("RESULT %d %d %.1f %.2f %.2f\n", summary.requests, failures,
                         summary.requests / (summary.duration / 1e6),
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
