"""A study's data file as the program writes it, made up for the report's benchmark: PARTICIPANTS
participants (one session each) of TRIALS rows, the first PRACTICE of them practice trials far off.

usage: make_data.py OUT.csv PARTICIPANTS TRIALS [PRACTICE]
"""
import random
import sys

HEADER = ("participant,session,trial,study,study_digest,study_seed,block,practice,start,series,started_at,shown_at,"
          "duration_ms,client_width_px,client_height_px,screen_width_px,screen_height_px,screen_width_mm,"
          "screen_height_mm,platform,desktop_scale,screen_name,px_per_mm,px_per_mm_source,viewing_distance_mm,"
          "viewing_distance_source,language,upper_px,lower_px,upper_deg,lower_deg,adjustment_start,adjustment_end,"
          "shorter_presses,longer_presses,program_version")
STARTS = ["-30%", "-20%", "-10%", "-5%", "5%", "10%", "20%", "30%"]


def main():
    out, participants, trials = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    practice = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    rng = random.Random(1)
    upper = 480
    with open(out, "w", encoding="utf-8", newline="") as f:
        f.write(HEADER + "\n")
        for p in range(1, participants + 1):
            bias = rng.normalvariate(8, 4)
            for t in range(1, trials + 1):
                is_practice = t <= practice
                start = STARTS[(t * 5 + p) % len(STARTS)]
                series = "ascending" if start.startswith("-") else "descending"
                adjustment = round(int(start.rstrip("%")) * upper / 200)
                lower = round(upper + bias + (-2 if series == "ascending" else 2) + rng.normalvariate(0, 5))
                if is_practice:
                    lower += rng.choice([-150, 150])
                second = t % 60
                minute = (t // 60) % 60
                hour = 9 + t // 3600
                stamp = f"2026-12-01T{hour:02d}:{minute:02d}:{second:02d}+09:00"
                f.write(f"P{p:04d},1,{t},example,9f1c2a3b4d5e6f70,42,{0 if is_practice else 1 + (t - practice - 1) // 8},"
                        f"{int(is_practice)},{start},{series},{stamp},{stamp},{rng.randint(2000, 9000)},1920,1017,"
                        f"1920,1080,531,299,x11,1,DP-1,3.785,card,600,given,en,{upper},{lower},12.0653,12.1,"
                        f"{adjustment},{(lower - upper) // 2},{rng.randint(0, 9)},{rng.randint(0, 9)},1.2.0\n")


if __name__ == "__main__":
    main()
