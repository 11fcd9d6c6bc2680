-- Schema of the driving-school database for SQLite (the embedded database).
-- Run by jiaxiao-setup; one statement per ';' at the end of a line, comments on lines of their own.
-- Columns named jx_rowid are hidden row keys: the windows never show them, the data layer updates
-- and deletes rows by them, so that two rows holding the same values stay apart.
-- Keys the database numbers are AUTOINCREMENT: a deleted row's key is never given to another row,
-- so that a key in the change log names one row only ("jiaxiao-setup upgrade" rebuilds a table made
-- without it, keeping its rows and their keys).

-- Users of the system; pass holds an Argon2id hash string.
CREATE TABLE admin (
  admin varchar(50) NOT NULL PRIMARY KEY,
  pass varchar(255) NOT NULL DEFAULT ''
);

-- Departments.
CREATE TABLE "部门" (
  "名称" varchar(50) NOT NULL DEFAULT '',
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);

-- Coaches.
CREATE TABLE "教练" (
  "名称" varchar(50) NOT NULL DEFAULT '',
  "电话" varchar(50) NOT NULL DEFAULT '',
  "性别" varchar(50) NOT NULL DEFAULT '',
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);

-- Driving-licence grades and their fees.
CREATE TABLE "等级" (
  "名称" varchar(50),
  "金额" varchar(50),
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);

-- Vehicles: department, coach, licence plate (third), vehicle type. Two vehicles may hold the same
-- four values (and the same plate): the hidden key tells them apart, so a delete takes exactly one.
CREATE TABLE "车辆" (
  yx varchar(50),
  zy varchar(50),
  nj varchar(50),
  bj varchar(50),
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);

-- Trainees.
CREATE TABLE "受训人员信息" (
  xh varchar(20) NOT NULL PRIMARY KEY,
  xm varchar(50),
  xb varchar(50),
  jg varchar(50),
  yx varchar(50),
  zy varchar(50),
  nj varchar(50),
  bj varchar(50),
  "电话" varchar(50),
  "出生年月" varchar(50)
);

-- Dormitory rooms: building and room number.
-- The key refuses a room entered twice, since duplicate rooms would double the dormitory statistics.
CREATE TABLE sskxx (
  sslh varchar(50) NOT NULL,
  ssh integer NOT NULL,
  PRIMARY KEY (sslh, ssh)
);

-- Accommodation: the room of each housed trainee, at most one per trainee.
CREATE TABLE zs (
  sslh varchar(50),
  ssh varchar(20),
  xh varchar(20) NOT NULL PRIMARY KEY
);

-- Dormitory rewards and penalties.
CREATE TABLE tab2 (
  ssh varchar(100),
  num2 varchar(100),
  num3 varchar(100),
  num4 varchar(100),
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);

-- Regulations.
CREATE TABLE "条例表" (
  "管理制度条例" varchar(500),
  "具体管理制度" varchar(500),
  "卫生标准" varchar(500),
  "卫生标准内容" varchar(500),
  "卫生评分" varchar(500),
  "违章" varchar(500),
  "违章处理办法" varchar(500),
  "违章评分" varchar(500),
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);

-- Housekeeping evaluations; the database stamps each row with the local time.
CREATE TABLE "内务信息表" (
  "学号" varchar(50),
  "个人评定" varchar(50),
  "寝室评定" varchar(50),
  "评定时间" TEXT DEFAULT (datetime('now','localtime')),
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);

-- Violations (read only for the program).
CREATE TABLE "违章情况表" (
  "学号" varchar(20),
  "违章" varchar(200)
);

-- Grades; id is numbered by the database.
CREATE TABLE "成绩" (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  "名称" varchar(50),
  "类型" varchar(50),
  "周数" varchar(50),
  "学期数" varchar(50),
  "安全成绩" varchar(50),
  "综合成绩" varchar(50)
);

-- Wrong passwords typed in the login window, one row each: the user name, the time in UTC as text
-- (yyyy-MM-dd hh:mm:ss, the same on every backend) and the workstation's host name; never the
-- password. A correct password marks the user's rows cleared; the rows not cleared are the user's
-- wrong passwords in a row, after five of which the login waits. The program adds this table to a
-- database set up without it, at the first wrong password (jiaxiao-setup failures does too).
CREATE TABLE login_failure (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  admin varchar(50) NOT NULL,
  failed_utc varchar(19) NOT NULL,
  workstation varchar(255) NOT NULL DEFAULT '',
  cleared smallint NOT NULL DEFAULT 0
);
CREATE INDEX ix_login_failure_user ON login_failure (admin, cleared);

-- The change log: one row for each row that a window (or jiaxiao-setup) inserted, updated or
-- deleted, written in the same transaction as the change: the time in UTC by the database's clock
-- (yyyy-MM-dd hh:mm:ss), the user logged in, the workstation, the table, the row's key and the old
-- and new values as JSON objects of texts (a password hash is never among them). The program adds
-- this table to a database set up without it ("jiaxiao-setup upgrade" does too).
CREATE TABLE change_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  changed_utc varchar(19) NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  user_name varchar(50) NOT NULL DEFAULT '',
  workstation varchar(255) NOT NULL DEFAULT '',
  table_name varchar(100) NOT NULL,
  row_key text NOT NULL DEFAULT '',
  action varchar(10) NOT NULL,
  old_values text,
  new_values text
);
CREATE INDEX ix_change_log_time ON change_log (changed_utc);

-- Entries of the change log that were undone: a delete put back by 恢复, an update taken back by
-- 撤销修改. The key allows one row per entry, so that an entry is undone once only, even when two
-- clients press the button at the same moment; the undoing write has an entry of its own in
-- change_log. note is what the log window shows beside the entry undone. Added with change_log.
CREATE TABLE change_log_undo (
  entry_id INTEGER NOT NULL PRIMARY KEY,
  undone_utc varchar(19) NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  user_name varchar(50) NOT NULL DEFAULT '',
  workstation varchar(255) NOT NULL DEFAULT '',
  note varchar(100) NOT NULL DEFAULT ''
);

-- Batches of the change log: many changes made as one step (an import of a file), told once (who,
-- when, the file's name and SHA-256, how many rows each way) and undone as one. A batch's entries
-- are the change_log rows whose ids lie in its ranges. undone_utc and undone_by are set when the
-- batch is undone, once. Added with change_log.
CREATE TABLE change_batch (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  started_utc varchar(19) NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  user_name varchar(50) NOT NULL DEFAULT '',
  workstation varchar(255) NOT NULL DEFAULT '',
  kind varchar(20) NOT NULL,
  table_name varchar(100) NOT NULL,
  file_name varchar(255) NOT NULL DEFAULT '',
  file_sha256 varchar(64) NOT NULL DEFAULT '',
  inserted integer NOT NULL DEFAULT 0,
  updated integer NOT NULL DEFAULT 0,
  unchanged integer NOT NULL DEFAULT 0,
  refused integer NOT NULL DEFAULT 0,
  undone_utc varchar(19),
  undone_by varchar(50)
);
CREATE TABLE change_batch_range (
  batch_id INTEGER NOT NULL,
  first_entry INTEGER NOT NULL,
  last_entry INTEGER NOT NULL,
  PRIMARY KEY (batch_id, first_entry)
);
CREATE INDEX ix_change_batch_range_entry ON change_batch_range (first_entry);

-- Indexes on the columns the windows look rows up by.
CREATE INDEX ix_trainee_yx ON "受训人员信息" (yx);
CREATE INDEX ix_trainee_zy ON "受训人员信息" (zy);
CREATE INDEX ix_trainee_nj ON "受训人员信息" (nj);
CREATE INDEX ix_trainee_bj ON "受训人员信息" (bj);
CREATE INDEX ix_trainee_xm ON "受训人员信息" (xm);
CREATE INDEX ix_zs_room ON zs (sslh, ssh);
-- With every column the advanced query compares indexed, its alternatives are index look-ups.
CREATE INDEX ix_trainee_xb ON "受训人员信息" (xb);
CREATE INDEX ix_trainee_jg ON "受训人员信息" (jg);
CREATE INDEX ix_zs_ssh ON zs (ssh);
CREATE INDEX ix_violation_xh ON "违章情况表" ("学号");
CREATE INDEX ix_vehicle_nj ON "车辆" (nj);

-- Business keys: a department's name is unique (a trainee's number is the primary key of its table).
-- "jiaxiao-setup keys" adds the same keys to a database made before them.
CREATE UNIQUE INDEX uq_department_name ON "部门" ("名称");

-- ---- The school's own records (the 教学管理 menu) ----------------------------------------------
-- Dates are texts yyyy-MM-dd and times hh:mm, the same on every backend; the windows accept real
-- dates and times only. A trainee is referenced by number (a key of 受训人员信息). Coaches' names
-- and vehicles' plates are no keys of their registers (two coaches may share a name, two vehicles
-- a plate), so no foreign key can name them: the windows refuse a name or plate that the register
-- does not hold, in the transaction that writes the row, and the triggers at the end of this script
-- refuse to delete or rename the last coach or vehicle holding a name or plate that records name.
-- "jiaxiao-setup upgrade" adds these tables, with their seed rows, to a database made before them.

-- The rules' settings, which the school may change: 名称 is the setting, 值 its value.
CREATE TABLE "教学设置" (
  "名称" varchar(50) NOT NULL PRIMARY KEY,
  "值" varchar(50) NOT NULL,
  "说明" varchar(200)
);
INSERT INTO "教学设置" ("名称", "值", "说明") VALUES ('最多预约次数', '5', '科目二、科目三各最多预约的次数；第五次不合格后已合格的科目作废');
INSERT INTO "教学设置" ("名称", "值", "说明") VALUES ('补考间隔天数', '10', '科目二、科目三不合格后，最早可在多少天后补考');
INSERT INTO "教学设置" ("名称", "值", "说明") VALUES ('学习证明有效年数', '3', '科目一合格后学习驾驶证明的有效年数；到期未考完的科目作废');
INSERT INTO "教学设置" ("名称", "值", "说明") VALUES ('每日最多学时', '4', '每名学员每天最多计入的学时');
INSERT INTO "教学设置" ("名称", "值", "说明") VALUES ('提醒天数', '30', '到期提醒提前的天数');

-- Required training hours per licence grade (等级.名称 as the trainee's record holds it) and stage.
-- The seed rows are plausible defaults only: the school checks them against the local rules.
CREATE TABLE "学时要求" (
  "等级" varchar(50) NOT NULL,
  "阶段" varchar(10) NOT NULL CHECK ("阶段" IN ('第一阶段', '第二阶段', '第三阶段', '第四阶段')),
  "学时" integer NOT NULL CHECK ("学时" >= 0),
  PRIMARY KEY ("等级", "阶段")
);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('C1', '第一阶段', 12);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('C1', '第二阶段', 16);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('C1', '第三阶段', 24);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('C1', '第四阶段', 10);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('C2', '第一阶段', 12);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('C2', '第二阶段', 14);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('C2', '第三阶段', 24);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('C2', '第四阶段', 10);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('B2', '第一阶段', 14);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('B2', '第二阶段', 22);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('B2', '第三阶段', 36);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('B2', '第四阶段', 12);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('A1', '第一阶段', 14);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('A1', '第二阶段', 24);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('A1', '第三阶段', 40);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('A1', '第四阶段', 12);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('D', '第一阶段', 10);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('D', '第二阶段', 8);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('D', '第三阶段', 10);
INSERT INTO "学时要求" ("等级", "阶段", "学时") VALUES ('D', '第四阶段', 6);

-- Exam attempts: one row per booking of a subject, with its date and result (待考 while booked).
CREATE TABLE "考试记录" (
  "学号" varchar(20) NOT NULL REFERENCES "受训人员信息" (xh),
  "科目" varchar(10) NOT NULL CHECK ("科目" IN ('科目一', '科目二', '科目三', '科目四')),
  "考试日期" varchar(10) NOT NULL,
  "结果" varchar(10) NOT NULL CHECK ("结果" IN ('待考', '合格', '不合格', '缺考')),
  "备注" varchar(100),
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);
-- A trainee's attempts from this index alone (the progress, the reminder board).
CREATE INDEX ix_exam_trainee ON "考试记录" ("学号", "考试日期", "科目", "结果");
-- The reminder board and the pass rates read this index alone (the trainee's number is in it).
CREATE INDEX ix_exam_result ON "考试记录" ("科目", "结果", "考试日期", "学号");

-- Training sessions: trainee, coach, vehicle (empty for a classroom stage), date, start and end,
-- stage, and the session's length in minutes (kept by the window from start and end).
CREATE TABLE "学时记录" (
  "学号" varchar(20) NOT NULL REFERENCES "受训人员信息" (xh),
  "教练" varchar(50) NOT NULL,
  "车牌" varchar(50) NOT NULL DEFAULT '',
  "日期" varchar(10) NOT NULL,
  "开始" varchar(5) NOT NULL,
  "结束" varchar(5) NOT NULL,
  "阶段" varchar(10) NOT NULL CHECK ("阶段" IN ('第一阶段', '第二阶段', '第三阶段', '第四阶段')),
  "分钟" integer NOT NULL DEFAULT 0,
  jx_rowid INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE INDEX ix_session_trainee ON "学时记录" ("学号", "日期");
CREATE INDEX ix_session_coach ON "学时记录" ("教练", "日期");
CREATE INDEX ix_session_vehicle ON "学时记录" ("车牌", "日期");
CREATE INDEX ix_session_date ON "学时记录" ("日期");

-- Vehicles' inspection (年检) and insurance expiry dates, one row per plate.
CREATE TABLE "车辆年检保险" (
  "车牌" varchar(50) NOT NULL PRIMARY KEY,
  "年检到期" varchar(10),
  "保险到期" varchar(10),
  "备注" varchar(100)
);

-- The school's own details of a trainee, at most one row per trainee number: the resident ID number
-- (18 characters, its check digit verified), the enrolment date and the date of birth (yyyy-MM-dd)
-- and the phone, all texts, so that no number is ever turned into a figure. The register table
-- itself stays as it is; the trainee window edits both.
CREATE TABLE "学员资料" (
  xh varchar(20) NOT NULL PRIMARY KEY REFERENCES "受训人员信息" (xh),
  "身份证号" varchar(18),
  "报名日期" varchar(10),
  "电话" varchar(20),
  "出生年月" varchar(10)
);
CREATE INDEX ix_details_id_number ON "学员资料" ("身份证号");

-- Saved column matches of the import (文件 › 导入…), per target table: one a clerk named, shared
-- by all (owner ''), or 上次的设置, the last match each user ran (owner = that user). settings is a
-- JSON object: the file's header for each column, the mode, the key, the header row, the encoding
-- and the delimiter. "jiaxiao-setup upgrade" adds it to a database made before it.
CREATE TABLE import_profile (
  target varchar(50) NOT NULL,
  name varchar(50) NOT NULL,
  owner varchar(50) NOT NULL DEFAULT '',
  settings text NOT NULL,
  saved_by varchar(50) NOT NULL DEFAULT '',
  saved_utc varchar(19) NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  PRIMARY KEY (target, name, owner)
);

-- Fees and payments (the school's edition). Amounts are whole fen. Posted ledger lines are never
-- changed or deleted: a mistake is voided (作废, with reason, by whom, when) or corrected by a new
-- line. A discount (减免) names the charge it reduces and a refund (退款) the payment it returns
-- (关联). A trainee's balance and a charge's state are computed from the lines, never stored.
-- "jiaxiao-setup upgrade" adds these tables to a database made before them.

-- Fee items: what the school charges for, per licence grade (等级 '' = every grade).
CREATE TABLE "收费项目" (
  "名称" varchar(50) NOT NULL,
  "等级" varchar(50) NOT NULL DEFAULT '',
  "金额" integer NOT NULL CHECK ("金额" >= 0),
  "备注" varchar(100),
  jx_rowid INTEGER PRIMARY KEY
);
CREATE UNIQUE INDEX uq_fee_item ON "收费项目" ("名称", "等级");

-- A trainee's ledger: 收费 (a charge, with its due date for an instalment), 减免 (a discount or
-- waiver of a charge), 付款 (a payment, with its receipt number), 退款 (a refund of a payment).
-- 时间 is the database's clock in UTC (yyyy-MM-dd hh:mm:ss); 经手人 the user who wrote the line.
CREATE TABLE "学员账目" (
  "学号" varchar(20) NOT NULL REFERENCES "受训人员信息" (xh),
  "类别" varchar(10) NOT NULL CHECK ("类别" IN ('收费', '减免', '付款', '退款')),
  "项目" varchar(50) NOT NULL DEFAULT '',
  "金额" integer NOT NULL CHECK ("金额" > 0),
  "关联" integer REFERENCES "学员账目" (jx_rowid),
  "方式" varchar(10) CHECK ("方式" IS NULL OR "方式" IN ('现金', '微信', '支付宝', '银行卡', '其他')),
  "付款人" varchar(50),
  "收据号" varchar(20),
  "到期日" varchar(10),
  "经手人" varchar(50) NOT NULL,
  "时间" varchar(19) NOT NULL,
  "备注" varchar(100),
  "作废" integer NOT NULL DEFAULT 0 CHECK ("作废" IN (0, 1)),
  "作废原因" varchar(100),
  "作废人" varchar(50),
  "作废时间" varchar(19),
  jx_rowid INTEGER PRIMARY KEY
);
CREATE INDEX ix_ledger_trainee ON "学员账目" ("学号", jx_rowid);
CREATE INDEX ix_ledger_link ON "学员账目" ("关联");
CREATE UNIQUE INDEX uq_ledger_receipt ON "学员账目" ("收据号");
-- The day's close reads a day's lines by their time.
CREATE INDEX ix_ledger_time ON "学员账目" ("时间");

-- The last receipt number given in each year: a payment's transaction raises it by one and takes
-- the new value, so that numbers run unbroken and two clerks never get the same one.
CREATE TABLE "收据计数" (
  "年份" integer NOT NULL PRIMARY KEY,
  "上一号" integer NOT NULL DEFAULT 0
);

-- Each printing of a receipt: the first is the receipt, every later one a reprint (补打).
CREATE TABLE "收据打印" (
  "收据号" varchar(20) NOT NULL,
  "经手人" varchar(50) NOT NULL,
  "时间" varchar(19) NOT NULL,
  jx_rowid INTEGER PRIMARY KEY
);
CREATE INDEX ix_receipt_print ON "收据打印" ("收据号");

-- The course package of each licence grade: the fee items (收费项目.名称, the grade's own or one of
-- every grade) that enrolling a trainee of that grade offers to charge together.
CREATE TABLE "课程套餐" (
  "等级" varchar(50) NOT NULL,
  "项目" varchar(50) NOT NULL,
  jx_rowid INTEGER PRIMARY KEY
);
CREATE UNIQUE INDEX uq_package_item ON "课程套餐" ("等级", "项目");

-- The fee rules' settings, which the school may change: 名称 is the setting, 值 a whole number.
CREATE TABLE "收费设置" (
  "名称" varchar(50) NOT NULL PRIMARY KEY,
  "值" varchar(50) NOT NULL,
  "说明" varchar(200)
);
INSERT INTO "收费设置" ("名称", "值", "说明") VALUES ('补考收费', '1', '考试不合格或缺考时收取该科目的补考费（收费项目“科目二补考费”等，没有时用“补考费”）：1 收取，0 不收');
INSERT INTO "收费设置" ("名称", "值", "说明") VALUES ('单笔金额上限', '1000000', '一笔收费、减免、付款或退款最多的金额（元）；超过的当作输入错误拒绝');
INSERT INTO "收费设置" ("名称", "值", "说明") VALUES ('未过科目一退费比例', '80', '退学时尚未通过科目一：退还已交套餐费用的百分之几');
INSERT INTO "收费设置" ("名称", "值", "说明") VALUES ('已过科目一退费比例', '60', '退学时已通过科目一：退还已交套餐费用的百分之几');
INSERT INTO "收费设置" ("名称", "值", "说明") VALUES ('已过科目二退费比例', '30', '退学时已通过科目二：退还已交套餐费用的百分之几');
INSERT INTO "收费设置" ("名称", "值", "说明") VALUES ('已过科目三退费比例', '10', '退学时已通过科目三：退还已交套餐费用的百分之几');

-- What a charge that followed the training was for: 套餐 (the package at enrolment), 补考 (the exam
-- attempt 记录 of 考试记录), 超学时 (分钟 beyond the grade's required hours). A cause is charged once.
-- 账目 is the ledger line's key, written in the same transaction as the line; no foreign key, so
-- that this table never stands in the way of dropping or re-making the ledger's own table.
CREATE TABLE "收费依据" (
  "账目" integer NOT NULL,
  "学号" varchar(20) NOT NULL,
  "依据" varchar(10) NOT NULL CHECK ("依据" IN ('套餐', '补考', '超学时')),
  "记录" integer,
  "分钟" integer NOT NULL DEFAULT 0,
  jx_rowid INTEGER PRIMARY KEY
);
CREATE INDEX ix_fee_cause ON "收费依据" ("学号", "依据");

-- A closed day (日结): the school's day (yyyy-MM-dd, the database's clock in the office's time
-- zone), who closed it and when (UTC), and the totals it closed with. While its row is here no
-- payment or refund is written on that day, and a correction of its cash goes onto an open day.
-- The day is the key: of two clerks closing it at once, one row stays.
CREATE TABLE "日结" (
  "日期" varchar(10) NOT NULL,
  "收款笔数" integer NOT NULL DEFAULT 0,
  "收款金额" integer NOT NULL DEFAULT 0,
  "退款笔数" integer NOT NULL DEFAULT 0,
  "退款金额" integer NOT NULL DEFAULT 0,
  "首张收据" varchar(20),
  "末张收据" varchar(20),
  "经手人" varchar(50) NOT NULL,
  "时间" varchar(19) NOT NULL,
  jx_rowid INTEGER PRIMARY KEY
);
CREATE UNIQUE INDEX uq_day_close ON "日结" ("日期");

-- Each trainee's standing as the ledger's lines give it: what the trainee owes, and the first
-- instalment (a charge with a due date) not paid whole, with what is left of it. Never written but
-- from the lines: every write of a trainee's lines rewrites the trainee's row from all of them in
-- the same transaction, so the arrears list and the reminder board need not sum the whole ledger.
-- 排序日期 is 应缴日期, or 9999-12-31 without one: the arrears list's order, read through the index
-- of those who owe, so that its first page comes without sorting them all.
CREATE TABLE "学员欠费" (
  "学号" varchar(20) NOT NULL PRIMARY KEY,
  "欠费分" integer NOT NULL DEFAULT 0,
  "应缴项目" varchar(50),
  "应缴日期" varchar(10),
  "排序日期" varchar(10) NOT NULL DEFAULT '9999-12-31',
  "应缴分" integer
);
CREATE INDEX ix_standing_owed ON "学员欠费" ("排序日期", "学号") WHERE "欠费分" > 0;
CREATE INDEX ix_standing_due ON "学员欠费" ("应缴日期");

-- Who may do what (the school's edition): roles, each a grid of areas (登记信息, 教学记录,
-- 本人学员学时, 收费, 导入, 用户与权限, 备份与修改记录, 设置) by rights (查看, 新增, 修改, 删除),
-- one role per user and exceptions per user that grant (允许 = 1) or deny (0) one cell. 管理员 may
-- do everything whatever its rows say, and neither it nor the other built-in roles (内置 = 1) can
-- be removed or renamed; 版本 rises with every change, so that two administrators editing one role
-- at once do not overwrite each other. A user without a row in 用户角色 (or with no role there) is
-- treated as 只读; 教练 links a user to a coach of the register, whose sessions 本人学员学时 covers.
-- "jiaxiao-setup upgrade" adds these tables and makes every user of the database an administrator.
CREATE TABLE "角色" (
  "名称" varchar(50) NOT NULL PRIMARY KEY,
  "内置" integer NOT NULL DEFAULT 0 CHECK ("内置" IN (0, 1)),
  "版本" integer NOT NULL DEFAULT 1
);
INSERT INTO "角色" ("名称", "内置", "版本") VALUES ('管理员', 1, 1);
INSERT INTO "角色" ("名称", "内置", "版本") VALUES ('前台', 1, 1);
INSERT INTO "角色" ("名称", "内置", "版本") VALUES ('财务', 1, 1);
INSERT INTO "角色" ("名称", "内置", "版本") VALUES ('教练', 1, 1);
INSERT INTO "角色" ("名称", "内置", "版本") VALUES ('只读', 1, 1);
CREATE TABLE "角色权限" (
  "角色" varchar(50) NOT NULL,
  "范围" varchar(20) NOT NULL,
  "权限" varchar(10) NOT NULL CHECK ("权限" IN ('查看', '新增', '修改', '删除')),
  PRIMARY KEY ("角色", "范围", "权限")
);
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('前台', '登记信息', '查看');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('前台', '登记信息', '新增');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('前台', '登记信息', '修改');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('前台', '教学记录', '查看');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('前台', '教学记录', '新增');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('前台', '教学记录', '修改');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('财务', '收费', '查看');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('财务', '收费', '新增');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('财务', '收费', '修改');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('财务', '收费', '删除');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('财务', '登记信息', '查看');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('教练', '登记信息', '查看');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('教练', '教学记录', '查看');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('教练', '本人学员学时', '查看');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('教练', '本人学员学时', '新增');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('教练', '本人学员学时', '修改');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('只读', '登记信息', '查看');
INSERT INTO "角色权限" ("角色", "范围", "权限") VALUES ('只读', '教学记录', '查看');
CREATE TABLE "用户角色" (
  "用户" varchar(50) NOT NULL PRIMARY KEY,
  "角色" varchar(50),
  "教练" varchar(50)
);
CREATE TABLE "用户例外" (
  "用户" varchar(50) NOT NULL,
  "范围" varchar(20) NOT NULL,
  "权限" varchar(10) NOT NULL CHECK ("权限" IN ('查看', '新增', '修改', '删除')),
  "允许" integer NOT NULL CHECK ("允许" IN (0, 1)),
  PRIMARY KEY ("用户", "范围", "权限")
);

-- A coach's name and a vehicle's plate that the school's records name stay in their registers:
-- deleting or renaming the last coach or vehicle that holds it is refused while sessions or a
-- vehicle's dates name it (another row of the same name or plate keeps them pointing at something).
-- "jiaxiao-setup upgrade" adds these to a database made before them.
CREATE TRIGGER jx_coach_removed AFTER DELETE ON "教练"
WHEN NOT EXISTS (SELECT 1 FROM "教练" WHERE "名称" = OLD."名称")
  AND EXISTS (SELECT 1 FROM "学时记录" WHERE "教练" = OLD."名称")
BEGIN SELECT RAISE(ABORT, '该教练有学时记录，不能删除'); END;
CREATE TRIGGER jx_coach_renamed AFTER UPDATE OF "名称" ON "教练"
WHEN OLD."名称" IS NOT NEW."名称" AND NOT EXISTS (SELECT 1 FROM "教练" WHERE "名称" = OLD."名称")
  AND EXISTS (SELECT 1 FROM "学时记录" WHERE "教练" = OLD."名称")
BEGIN SELECT RAISE(ABORT, '该教练有学时记录，不能改名'); END;
CREATE TRIGGER jx_vehicle_removed AFTER DELETE ON "车辆"
WHEN OLD.nj <> '' AND NOT EXISTS (SELECT 1 FROM "车辆" WHERE nj = OLD.nj)
  AND (EXISTS (SELECT 1 FROM "学时记录" WHERE "车牌" = OLD.nj) OR EXISTS (SELECT 1 FROM "车辆年检保险" WHERE "车牌" = OLD.nj))
BEGIN SELECT RAISE(ABORT, '该车辆有学时记录或年检保险记录，不能删除'); END;
CREATE TRIGGER jx_vehicle_renamed AFTER UPDATE OF nj ON "车辆"
WHEN OLD.nj <> '' AND OLD.nj IS NOT NEW.nj AND NOT EXISTS (SELECT 1 FROM "车辆" WHERE nj = OLD.nj)
  AND (EXISTS (SELECT 1 FROM "学时记录" WHERE "车牌" = OLD.nj) OR EXISTS (SELECT 1 FROM "车辆年检保险" WHERE "车牌" = OLD.nj))
BEGIN SELECT RAISE(ABORT, '该车辆有学时记录或年检保险记录，不能改牌照'); END;
