# Reads the rows a benchmark run left (the server's export, or the old receiver's file) and says
# how many of the subjects' rows are there once, missing, or there more than once:
#   python3 check_rows.py FILE SUBJECTS TRIALS   -> stored=N lost=N doubled=N headers=N
import collections, csv, sys

path, subjects, trials = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
expected = {("S%05d" % s, str(t)) for s in range(1, subjects + 1) for t in range(1, trials + 1)}
seen = collections.Counter()
headers = 0
with open(path, newline="", encoding="utf-8") as f:
    reader = csv.reader(f)
    header = next(reader)
    headers = 1
    participant, trial = header.index("participant"), header.index("trial")
    for row in reader:
        if row == header:  # a header again, where the file should have one
            headers += 1
            continue
        seen[(row[participant], row[trial])] += 1
lost = len(expected - set(seen))
doubled = sum(n - 1 for n in seen.values() if n > 1) + sum(n for k, n in seen.items() if k not in expected)
print("stored=%d lost=%d doubled=%d headers=%d" % (sum(seen.values()), lost, doubled, headers))
